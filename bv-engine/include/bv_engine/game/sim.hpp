// The game host: the simulation world of one mission with everything the engine keeps beside
// it for that mission (definitions, entity ids, parameter caches, and the interpolation,
// camera, sound and effect records), and the loaded mission tree it is built from.
//
// Engine thread only; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <bv_assets/mission/scene_object.hpp>
#include <bv_game/fields.hpp>
#include <bv_game/ids.hpp>
#include <bv_game/reticle.hpp>
#include <bv_game/world.hpp>
#include <bv_gameplay/client/move_state.hpp>
#include <bv_gameplay/entity.hpp>
#include <bv_render/sprites.hpp>

#include "bv_engine/game/camera.hpp"
#include "bv_engine/game/treads.hpp"

namespace bv_engine::game {

using bv_assets::mission::SceneObject;
using bv_game::FlagId;
using bv_game::ProjectileId;
using bv_game::TankId;
using bv_game::TriggerId;
using bv_game::geom::Mat3;
using bv_game::geom::Vec3;
using bv_gameplay::entity::EntityId;

// One node of the mission tree; `id` numbers the nodes 1, 2, ... in pre-order.
struct MissionNode {
  SceneObject object;  // class, name and fields; its own children list is not used
  std::vector<MissionNode> children;
  std::uint32_t id = 0;

  // Depth-first search of this subtree (the node first, then each child's subtree in order)
  // for the first node whose non-empty name equals `name` ignoring ASCII case.
  MissionNode* find_named_mut(std::string_view name);
};

// A loaded mission as the host sees it.
struct MissionLoad {
  std::vector<std::pair<std::uint32_t, SceneObject>> objects;  // the tree in pre-order
  MissionNode root;
  std::uint32_t serial = 0;  // a newer load has a higher serial

  // The flattening and a deep copy of `root`, under `serial`.
  static MissionLoad from_tree(const MissionNode& root, std::uint32_t serial);

  // The group lookup: the same search as MissionNode::find_named_mut, read-only.
  struct group_named {
    static const MissionNode* find(const MissionNode& node, std::string_view name);
  };
};

// Id hashing for the host's maps.
template <typename Id>
struct IdHash {
  std::size_t operator()(Id id) const noexcept { return std::hash<std::uint32_t>{}(static_cast<std::uint32_t>(id)); }
};
template <typename Id, typename T>
using IdMap = std::unordered_map<Id, T, IdHash<Id>>;

struct SoundSlotHash {
  std::size_t operator()(const std::pair<TankId, std::uint8_t>& k) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{static_cast<std::uint32_t>(k.first)} << 8) | k.second);
  }
};

struct LocalAim {
  TankId tank{};
  bv_assets::math::Vec2 step_delta;     // aim input of the last step's move, units of pi
  bv_assets::math::Vec2 pending_delta;  // aim input not yet in a move, units of pi
};

struct FreeAim {
  TankId tank{};
  float yaw = 0.0f;  // radians
  float pitch = 0.0f;
};

using camera::CameraTransform;

// The turret aim that puts a shot on the camera's target; yaw and pitch are normalised
// (-1..1), turn asks the hull to turn (-1, 0 or 1) when the target is beyond the turret's reach.
struct TurretTarget {
  Vec3 point;
  float yaw = 0.0f;
  float pitch = 0.0f;
  float turn = 0.0f;
};

struct HintWatch {
  TankId tank{};
  float damage = 0.0f;
  std::int32_t ammo = 0;
};

// What the step does with the world besides stepping it.
enum class NetRole : std::uint8_t {
  local,   // a game played here: stepped, scored, drawn and heard
  server,  // a dedicated server: stepped and scored; nothing is drawn or heard
  client,  // a client of a remote server: predicted and drawn; the server scores
};

// The state drawing interpolates from: each tank's pose and turret aim and each flag's place
// before the latest step, the corrections applied after, and the controlled tank's aim input
// that the drawn turret follows at once.
struct Interpolation {
  IdMap<TankId, std::pair<Vec3, Mat3>> poses;
  IdMap<TankId, std::pair<float, float>> aims;
  IdMap<FlagId, Vec3> flags;
  IdMap<TankId, std::pair<Vec3, bv_assets::math::Quat>> corrections;
  std::optional<LocalAim> local_aim;
};

// The view cameras: one chase camera per tank, the controlled tank's free-aim camera, the
// vertical half field of view and the reticle's animation.
struct Cameras {
  IdMap<TankId, camera::ChaseCam> chase;
  std::optional<FreeAim> free_aim;
  float half_fov = 0.513f;
  bv_game::reticle::ReticleState reticle{};
  // The view camera of the last frame that had a tank to follow: the view stays there while
  // the controlled tank is gone (destroyed, or the round over), so the game stays on screen.
  std::optional<CameraTransform> last_view;
};

// The sounds the events start: when each tank last played each kind of sound, the two looping
// engine voices per live tank, and how many of each tank's shots started their sound.
struct Sounds {
  std::unordered_map<std::pair<TankId, std::uint8_t>, std::int64_t, SoundSlotHash> last_played;
  IdMap<TankId, std::pair<std::uint32_t, std::uint32_t>> engine_voices;
  IdMap<TankId, std::uint32_t> fire_sounds;
};

// What drawing remembers of the events: visual effects waiting to be placed, each tank's last
// shot, the brain shapes of projectiles and each live trigger's last switch.
struct Effects {
  std::vector<std::pair<std::string, Vec3>> pending;
  IdMap<TankId, std::int64_t> last_fire;
  IdMap<ProjectileId, std::string> projectile_names;
  IdMap<TriggerId, std::pair<std::int64_t, bool>> trigger_events;
  std::unordered_set<TriggerId, IdHash<TriggerId>> live_triggers;
};

class GameSim {
 public:
  bv_game::world::World world;
  bv_game::fields::Defs defs;
  std::filesystem::path asset_root;
  std::filesystem::path mission_dir;
  std::unordered_map<std::string, std::shared_ptr<const bv_game::data::TankParams>> tank_params;
  std::unordered_map<std::string, std::shared_ptr<const bv_game::data::ProjectileParams>> projectile_params;
  bv_gameplay::entity::EntityTable entities;
  IdMap<EntityId, std::pair<std::string, std::string>> object_texts;  // trigger: position, rotation
  IdMap<TankId, treads::Treads> treads;
  Interpolation interpolation;
  Cameras cameras;
  Sounds sounds;
  Effects effects;
  std::optional<HintWatch> hint_watch;
  std::uint32_t mission_serial = 0;
  std::uint32_t move_seq = 0;
  bool low_ammo = false;
  NetRole net_role = NetRole::local;

  // The game of a mission: terrain and height field, mission area, floor and gravity, trigger
  // objects, spawn points, static props and markers. Shape and terrain names resolve under
  // `asset_root` (or `mission_dir` for "./" names) and never leave them. Errors: "terrain {}
  // not found" with the mission's text, or the reader's or parser's text for the terrain file.
  [[nodiscard]] static tl::expected<GameSim, std::string> build(const std::filesystem::path& asset_root,
                                                  const std::filesystem::path& mission_dir,
                                                  const MissionLoad& load, bv_game::fields::Defs defs,
                                                  std::uint32_t first_entity);

  // ---- Entities. Unknown definitions create nothing; unknown ids change nothing.
  std::optional<EntityId> add_tank(std::string_view def, std::string_view name, Vec3 position,
                                   const Mat3& rotation, std::optional<EntityId> id = std::nullopt);
  std::optional<EntityId> add_flag(std::string_view def, std::string_view name, Vec3 position,
                                   std::optional<EntityId> id = std::nullopt);
  // A mission's power-up, boost or volcano object (its "def" names the definition).
  std::optional<EntityId> add_trigger(const SceneObject& object);
  void remove_entity(EntityId id);
  // Moves an entity to a seven-number transform text.
  void set_transform(EntityId id, std::string_view text);
  // Gives the tank the bot brain of an AI definition; an empty or unknown name removes it.
  void set_ai(TankId tank, std::string_view ai_def);
  // Changes an entity's definition; a tank takes the new parameters, a power-up pad its new
  // power-up parameters.
  void set_def(EntityId id, std::string_view def);
  // The shared parameters of a tank definition, with the geometry of its shape; cached per
  // lower-cased name.
  std::shared_ptr<const bv_game::data::TankParams> tank_data(std::string_view def);
  // The value of `key` in the definition named by the "fx" field of the tank's definition.
  std::optional<std::string_view> fx_value(TankId tank, std::string_view key) const;
  // The entity's transform as a seven-number text; empty for an unknown entity.
  std::string script_transform(EntityId id) const;

  // The definition's name as the store holds it, else `def` as given.
  std::string canonical_def(std::string_view def) const;

  // ---- Views for drawing between two steps; alpha 0 is the previous step, 1 the latest.
  // The pose to draw: interpolated unless the tank is new or jumped 10 units or more, with the
  // tank's pose correction applied after.
  std::pair<Vec3, Mat3> render_pose(const bv_game::vehicle::Tank& tank, float alpha) const;
  // The turret aim (yaw, pitch) to draw; the controlled tank's follows the local input at once.
  std::pair<float, float> render_aim(const bv_game::vehicle::Tank& tank, float alpha) const;
  // A copy of the tank at its drawn pose and aim.
  bv_game::vehicle::Tank render_tank(const bv_game::vehicle::Tank& tank, float alpha) const;
  Vec3 render_flag_pos(const bv_game::carry::Flag& flag, float alpha) const;
  // Starts, keeps or clears the free-aim camera of the controlled tank.
  void sync_free_aim(bool wanted, std::optional<TankId> controlled);
  // Where the controlled tank's turret must point to hit what the camera looks at.
  std::optional<TurretTarget> turret_target(TankId tank, const CameraTransform& camera) const;
  // The shared parameters of a projectile definition, cached per lower-cased name (also when
  // unknown).
  std::shared_ptr<const bv_game::data::ProjectileParams> projectile(std::string_view name);
  // The controlled tank's reticle as render sprites at alpha: the rings, then the spots, then
  // the dots. Empty unless the tank exists, holds a weapon that names a known reticle and the
  // reticle shows. Advances `cameras.reticle`.
  std::vector<bv_render::sprites::Sprite> reticle_sprites(std::optional<TankId> controlled, float alpha);

  // ---- Cameras
  camera::CamSettings camera_data(TankId tank) const;
  // The view camera behind the controlled entity's tank; none when it is not a live tank.
  std::optional<CameraTransform> camera_transform(bool free_aim_allowed, EntityId controlled, double now_ms,
                                                  float alpha);

 private:
  explicit GameSim(bv_game::world::World w, bv_game::fields::Defs d, std::uint32_t first_entity);
};

}  // namespace bv_engine::game

namespace bv_engine::game {

// The engine's slots for the live game: the loaded mission, the game built from it, the next
// entity id across rebuilds, and the movement inputs the game step turns into the local move.
struct Play {
  std::optional<MissionLoad> mission;  // set by the mission's execution, cleared when it ends
  std::filesystem::path mission_dir;   // the loaded mission's folder
  std::optional<GameSim> sim;          // the game of the loaded mission; out of the slot during a step
  std::uint32_t next_entity = 1;       // entity ids are never reused across rebuilds
  std::optional<std::uint32_t> failed_serial;  // the mission whose build failed (logged once)
  bv_gameplay::client::binds::MoveState moves;
};

}  // namespace bv_engine::game
