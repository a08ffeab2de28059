// The simulated state of one mission, the operations the engine calls on it and the order of
// its step.
//
// A `World` holds tanks, projectiles, pads, flags, static collision objects, named markers,
// spawn points, the optional terrain, the lag-compensation history, the world's two random
// generators, the clock and the events of the current step. The engine fills it through the
// operations below and calls `tick` once per 32 ms step. All fields are public: the engine,
// the replication and the renderer read them directly. One thread, no locks, no I/O.
//
// The parts of the step live in their own modules as functions over the world: driving in
// `vehicle`, collisions in `collide`, pads in `pads`, flags in `carry`, projectiles in
// `ballistics`, the weapon, damage and corpse in `tank_weapon`, bots in `ai` (bot.hpp); ray
// casts are in `raycast` and the aiming reticle in `reticle`. The broad phase that finds the
// tanks and static triangles near a box is `broad`.
//
// Operations never fail: an unknown identifier makes a setter do nothing and a query return
// none or false. Lookups are linear searches in list order; a tank lookup takes the first tank
// with that identifier that is not marked removed.
#pragma once

#include "bv_game/ballistics.hpp"
#include "bv_game/bot.hpp"
#include "bv_game/broad.hpp"
#include "bv_game/carry.hpp"
#include "bv_game/data.hpp"
#include "bv_game/geom.hpp"
#include "bv_game/ids.hpp"
#include "bv_game/lagcomp.hpp"
#include "bv_game/pads.hpp"
#include "bv_game/rng.hpp"
#include "bv_game/statics.hpp"
#include "bv_game/terrain.hpp"
#include "bv_game/vehicle.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace bv_game::world {

using geom::Aabb;
using geom::Affine;
using geom::Mat3;
using geom::Vec3;
using Tank = vehicle::Tank;
using Move = vehicle::Move;
using Projectile = ballistics::Projectile;
using Flag = carry::Flag;
using Trigger = pads::Trigger;
using TriggerKind = pads::TriggerKind;
using StaticObject = statics::StaticObject;
using StaticShape = statics::StaticShape;
using HeightField = terrain::HeightField;
using LagComp = lagcomp::LagComp;

// What a ray, a projectile or a moving tank met.
namespace hit {
struct Terrain {
  friend bool operator==(const Terrain&, const Terrain&) = default;
};
struct Tank {
  TankId id{};
  friend bool operator==(const Tank&, const Tank&) = default;
};
struct Static {
  uint32_t index = 0;  // position in the world's statics
  friend bool operator==(const Static&, const Static&) = default;
};
}  // namespace hit
using HitTarget = std::variant<hit::Terrain, hit::Tank, hit::Static>;

// The events of a step. The position of a case in `Event` is the number the engine uses to
// name it; keep the order.
namespace event {
struct Fired {
  std::string projectile;  // definition name
  TankId shooter{};
  ProjectileId first{};  // the first projectile of the shot
  friend bool operator==(const Fired&, const Fired&) = default;
};
struct DryFired {
  TankId tank{};
  friend bool operator==(const DryFired&, const DryFired&) = default;
};
struct ProjectileBounced {
  HitTarget target;
  ProjectileId projectile{};
  Vec3 point;
  Vec3 normal;
  friend bool operator==(const ProjectileBounced&, const ProjectileBounced&) = default;
};
struct ProjectileExploded {
  std::string name;  // projectile definition name
  std::optional<TankId> owner;
  HitTarget target;
  ProjectileId projectile{};
  Vec3 point;
  Vec3 normal;
  friend bool operator==(const ProjectileExploded&, const ProjectileExploded&) = default;
};
struct ProjectileRemoved {
  ProjectileId projectile{};
  friend bool operator==(const ProjectileRemoved&, const ProjectileRemoved&) = default;
};
struct Damaged {
  std::optional<TankId> attacker;
  TankId victim{};
  float amount = 0.0f;  // after the victim's armor_scale
  friend bool operator==(const Damaged&, const Damaged&) = default;
};
struct Killed {
  std::optional<TankId> attacker;
  TankId victim{};
  friend bool operator==(const Killed&, const Killed&) = default;
};
struct TankRemoved {
  TankId tank{};
  friend bool operator==(const TankRemoved&, const TankRemoved&) = default;
};
struct Collided {
  TankId tank{};  // the moving tank
  HitTarget target;  // a tank or a static
  float speed = 0.0f;  // relative normal speed
  friend bool operator==(const Collided&, const Collided&) = default;
};
struct FlagDropped {
  TankId carrier{};
  FlagId flag{};
  friend bool operator==(const FlagDropped&, const FlagDropped&) = default;
};
struct PowerUpEntered {
  std::string power_up;  // name of the pad's power-up definition
  TriggerId pad{};
  TankId tank{};
  friend bool operator==(const PowerUpEntered&, const PowerUpEntered&) = default;
};
struct PowerUpLeft {
  std::string power_up;
  TriggerId pad{};
  TankId tank{};
  friend bool operator==(const PowerUpLeft&, const PowerUpLeft&) = default;
};
struct PowerUpSwitched {
  TriggerId pad{};
  bool on = false;
  friend bool operator==(const PowerUpSwitched&, const PowerUpSwitched&) = default;
};
struct PadUsed {
  TriggerId pad{};
  TankId tank{};
  Vec3 impulse;
  friend bool operator==(const PadUsed&, const PadUsed&) = default;
};
struct PadStateChanged {
  std::string state_name;
  uint32_t state = 0;
  TriggerId pad{};
  friend bool operator==(const PadStateChanged&, const PadStateChanged&) = default;
};
struct VolcanoErupted {
  TriggerId pad{};
  uint32_t rocks = 0;  // thrown this step
  friend bool operator==(const VolcanoErupted&, const VolcanoErupted&) = default;
};
struct UserThreadPlayed {
  TriggerId pad{};
  uint32_t thread = 0;
  float value = 0.0f;
  friend bool operator==(const UserThreadPlayed&, const UserThreadPlayed&) = default;
};
struct FlagPickedUp {
  FlagId flag{};
  TankId tank{};
  friend bool operator==(const FlagPickedUp&, const FlagPickedUp&) = default;
};
struct FlagOutOfBounds {
  FlagId flag{};
  friend bool operator==(const FlagOutOfBounds&, const FlagOutOfBounds&) = default;
};
struct BrainEjected {
  std::string brain_shape;
  std::optional<ProjectileId> projectile;
  TankId tank{};
  friend bool operator==(const BrainEjected&, const BrainEjected&) = default;
};
}  // namespace event

using Event = std::variant<event::Fired, event::DryFired, event::ProjectileBounced,
                           event::ProjectileExploded, event::ProjectileRemoved, event::Damaged,
                           event::Killed, event::TankRemoved, event::Collided, event::FlagDropped,
                           event::PowerUpEntered, event::PowerUpLeft, event::PowerUpSwitched,
                           event::PadUsed, event::PadStateChanged, event::VolcanoErupted,
                           event::UserThreadPlayed, event::FlagPickedUp, event::FlagOutOfBounds,
                           event::BrainEjected>;
static_assert(std::variant_size_v<Event> == 20);

// The mission's play area in the ground plane.
struct Area {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const Area&, const Area&) = default;
};

// The world's part in a game and the rules switches of the mission. A new world decides
// outcomes; a predicting client's world is set to decide nothing and to predict what it is
// told to.
struct Config {
  bool authoritative = true;  // this world decides outcomes: damage, deaths, pads, bots, draws
  bool ignore_player_moves = false;  // players' tanks get no input
  bool no_team_allied = false;  // team 0 tanks are allies of each other for bots
  bool quantise_player_moves = true;  // players' moves are cut to what the network carries
  bool tank_separation = true;  // tanks standing in one place are pushed apart
  bool brain_eject = false;  // a corpse ejects its brain
  bool predict_boosts = false;  // without authority: boost pads still push tanks
  bool predict_fire = false;  // without authority: weapons still fire
  bool replaying = false;  // the client replays moves: no projectiles are spawned
  friend bool operator==(const Config&, const Config&) = default;
};

class World {
 public:
  std::vector<Vec3> spawn_points;  // candidate roaming points for bots
  std::vector<Flag> flags;         // insertion order; never removed
  std::vector<StaticObject> statics;
  std::vector<Tank> tanks;  // removed tanks stay, marked, until the end of the step
  std::vector<Projectile> projectiles;
  std::vector<Trigger> triggers;  // insertion order; never removed
  LagComp lagcomp;
  std::vector<Event> events;  // of the current step
  std::optional<HeightField> height_field;
  std::unordered_map<std::string, Aabb> markers;  // ASCII-lower-cased name -> box
  int64_t clock = 0;  // ms
  std::optional<Area> area;
  float gravity = 1.0f;   // gravity is -10 x gravity units/s^2 along z
  float floor = -100.0f;  // below this a flag is out of bounds
  int32_t rng = rng::kWorldSeed;
  int32_t rng_aux = rng::kAuxSeed;  // only for random_dir draws of the step
  Config config;
  uint32_t next_id = 1;  // shared by tanks, flags, pads and projectiles; never reused
  // Which tanks and static triangles lie near a box; open during the step (see broad.hpp).
  // Not state: it answers exactly what walking the lists would.
  broad::Index broad_phase;

  // An empty world: clock 0, identifiers from 1, the flags and generators at their defaults.
  explicit World(std::optional<HeightField> height_field = std::nullopt);

  // ---- Identifiers and adding objects
  uint32_t take_id() noexcept;
  TankId add_tank_at(std::shared_ptr<const data::TankParams> params, Vec3 position, const Mat3& rotation);
  FlagId add_flag(std::shared_ptr<const data::FlagParams> params, Vec3 position);
  TriggerId add_trigger(std::string name, const Affine& transform, data::TriggerShape shape,
                        TriggerKind kind);
  TriggerId add_power_up(std::string name, const Affine& transform, data::TriggerShape shape,
                         std::shared_ptr<const data::PowerUpParams> params);
  TriggerId add_boost(std::string name, const Affine& transform, data::TriggerShape shape,
                      std::shared_ptr<const data::BoostParams> params);
  TriggerId add_volcano(std::string name, const Affine& transform, data::TriggerShape shape,
                        std::shared_ptr<const data::VolcanoParams> params);
  void add_marker(std::string_view name, const Aabb& box);
  uint32_t add_static(std::shared_ptr<const StaticShape> shape, const Affine& transform);
  ProjectileId spawn_projectile(std::shared_ptr<const data::ProjectileParams> params, Vec3 position,
                                Vec3 velocity, std::optional<TankId> owner, float damage_scale);

  // ---- Queries
  Tank* tank(TankId id) noexcept;
  const Tank* tank(TankId id) const noexcept;
  Projectile* projectile(ProjectileId id) noexcept;
  const Projectile* projectile(ProjectileId id) const noexcept;
  Flag* flag(FlagId id) noexcept;
  const Flag* flag(FlagId id) const noexcept;
  Trigger* trigger(TriggerId id) noexcept;
  const Trigger* trigger(TriggerId id) const noexcept;
  std::optional<FlagId> get_flag(TankId id) const noexcept;
  bool is_corpse(TankId id) const noexcept;

  // ---- Setters on a live tank
  void set_move(TankId id, const Move& move);
  void set_team(TankId id, int32_t team);
  void set_player_name(TankId id, std::string_view name);
  void set_controlling_client(TankId id, uint8_t client);
  bool set_projectile(TankId id, std::shared_ptr<const data::ProjectileParams> params);
  void set_tank_transform(TankId id, Vec3 position, std::optional<Mat3> rotation);
  // Gives the tank a bot brain (none: takes it away); a brain with equal parameters stays.
  void set_ai(TankId id, std::shared_ptr<const ai::TankAiParams> params);

  // ---- Flags
  void set_flag_position(FlagId id, Vec3 position);
  void set_goal(FlagId id, std::optional<TriggerId> goal);
  void clear_mount(FlagId id);
  void release_flag(FlagId flag_id, TankId tank_id);

  // ---- Damage and other operations
  void apply_damage(TankId victim, std::optional<TankId> attacker, float amount);
  void hurt_me(TankId id, std::string_view amount);
  void push_event(Event event);
  Vec3 spawn_clearance(Vec3 position, std::optional<TankId> exclude);
  bool play_user_thread(TriggerId id, uint32_t thread, bool restart, float value);
  void remove_tank(TankId id);

  // ---- The step
  // One 32 ms step: every live tank that is not replicated (tick_tank_at, in list order), the
  // pose history, projectiles, flags, pads (when authoritative); then the records marked
  // removed are dropped and the clock moves on. Returns the step's events.
  std::vector<Event> tick();
  // One tank's step in its order; the world's searches must pass `tank` over (see tick_tank_at).
  void tick_tank(Tank& tank);
  // Steps the tank at `index` in its place, marked removed while it steps so that every search
  // passes it over; afterwards it is removed if it was before or its corpse faded out in the
  // step. An index outside the list is a programming error.
  void tick_tank_at(std::size_t index);
  // One tank's step alone with the given move, as a predicting client replays it; returns
  // the events it made, which are not kept in `events`.
  std::vector<Event> step_tank(TankId id, const Move& move);
};

// The weapon-change rule on a tank record; `now` becomes the tank's last_fire when the
// weapon is taken.
void set_projectile(Tank& tank, std::shared_ptr<const data::ProjectileParams> params, int64_t now);

}  // namespace bv_game::world
