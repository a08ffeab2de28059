// A tank of the simulation: its record, its one-step input and the physical model of driving,
// suspension and turret that the tank step runs on it.
#pragma once

#include "bv_game/data.hpp"
#include "bv_game/geom.hpp"
#include "bv_game/ids.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace bv_game::ai {
struct Bot;
}
namespace bv_game::terrain {
class HeightField;
}

namespace bv_game::vehicle {

using geom::Aabb;
using geom::Affine;
using geom::Mat3;
using geom::Vec3;

// One step of tank input. Plain data, copied whole; the reserved fields are 0 from players and
// bots.
struct Move {
  float turn = 0.0f;          // -1..1, positive turns right
  float drive = 0.0f;         // -1..1, positive drives forward
  float spare_axis = 0.0f;
  float turret_yaw = 0.0f;    // change of turret yaw this step (the normalised yaw moves by this / pi)
  float turret_pitch = 0.0f;  // change of turret pitch this step, same scale
  uint32_t spare_word = 0;
  bool fire = false;
  std::array<uint8_t, 7> spare_bytes{};

  friend bool operator==(const Move&, const Move&) = default;
};

// The death sequence chosen for a corpse: its index among the shape's death sequences and its
// duration in seconds.
struct DeathAnim {
  uint32_t index = 0;
  float duration = 0.0f;
  friend bool operator==(const DeathAnim&, const DeathAnim&) = default;
};

// One tank. Copies share the parameter records and deep-copy the name and the bot brain.
struct Tank {
  TankId id{};
  // Beside the id, in the record's first cache line: searches over the list read these.
  bool corpse = false;
  bool removed = false;     // dropped at the end of the step
  bool replicated = false;  // state comes from another world: not simulated, not pushed
  std::shared_ptr<const data::TankParams> params;
  Vec3 position;
  Mat3 rotation;  // columns right (x), forward (y), up (z)
  Vec3 velocity;  // units per second
  Vec3 prev_velocity;
  std::array<float, 2> drive_input{};  // last accepted (turn, drive)
  float turret_yaw = 0.0f;             // normalised, -1..1
  float turret_pitch = 0.0f;
  // Suspension corners in the order right-front, right-rear, left-rear, left-front.
  std::array<float, 4> spring_velocities{};
  std::array<float, 4> spring_offsets{};
  float damage = 0.0f;       // 0 = intact, capped at the definition's damage_amount
  float corpse_age = 0.0f;   // seconds since the tank became a corpse
  Move move_input;
  std::shared_ptr<const data::ProjectileParams> weapon;       // none when null
  std::shared_ptr<const data::ProjectileParams> prev_weapon;  // kept aside by a pick-up
  int64_t last_fire = 0;  // ms: last shot or weapon change
  int32_t ammo = 0;
  int32_t prev_ammo = 0;
  int32_t burst_left = 1;
  int32_t shots_fired = 0;
  int32_t dry_fires = 0;
  Vec3 boost_velocity;  // added per step while boosted
  int32_t boost_ticks = 0;
  int32_t unstuck_counter = 0;
  int32_t team = 0;  // 0 = no team
  std::string name;
  uint8_t controlling_client = 0;  // 1 when driven by a remote client's moves
  std::optional<TankId> last_attacker;
  std::optional<TriggerId> current_pad;
  std::optional<FlagId> carried_flag;
  std::optional<DeathAnim> death_anim;
  std::unique_ptr<ai::Bot> bot;  // the bot brain; none for players
  bool ground_contact = false;
  bool settled = false;
  bool trigger_released = false;
  bool brain_ejected = false;

  Tank();
  // A new tank with the initial values of a tank entering the world.
  Tank(TankId id, std::shared_ptr<const data::TankParams> params, Vec3 position, Mat3 rotation);
  Tank(const Tank& other);
  Tank& operator=(const Tank& other);
  Tank(Tank&& other) noexcept;
  Tank& operator=(Tank&& other) noexcept;
  ~Tank();

  // World transform of the muzzle at the current turret yaw and pitch.
  Affine muzzle() const;
  // The hull box of the parameters carried by the hull rotation and position (the bounds of
  // its eight corners). A world step keeps each tank's box in its broad phase
  // (`broad::Index::tank_box`); this computes it afresh.
  Aabb world_box() const;
  // A corpse older than its fade time: no longer collides, separates or touches.
  bool faded() const { return corpse && corpse_age > params->fx.corpse_fade_time; }
  // The (normalised yaw, normalised pitch) that puts a shell of `weapon` on `target`, starting
  // the search from `start_yaw`, under the world gravity scale `gravity`.
  std::pair<float, float> high_angle_aim(const data::ProjectileParams& weapon, Vec3 target,
                                         float start_yaw, float gravity) const;
};

// The tank's parameters; a tank without them is a programming error.
const data::TankParams& params_of(const Tank& tank);

// One step of driving with the (turn, drive) input of the step; ends with update_suspension at
// the position the tank had before this step's integration. `height_field` may be null.
void update_move(Tank& tank, std::array<float, 2> input, const terrain::HeightField* height_field,
                 float gravity);

// Stands the hull on the terrain (or on an invisible ground at the reference height without a
// height field): rotation, ground flags and spring state.
void update_suspension(Tank& tank, Vec3 reference, const terrain::HeightField* height_field,
                       float gravity);

// Applies the move's turret inputs; `prev_rotation` is the hull rotation at the step's start.
void update_turret(Tank& tank, const Move& move, const Mat3& prev_rotation);

}  // namespace bv_game::vehicle
