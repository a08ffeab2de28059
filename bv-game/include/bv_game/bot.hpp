// The bot brain: the state a computer-driven tank keeps between steps, and the functions that
// turn it into the tank's move for one step. Brains only think in a world that decides
// outcomes; every random number they use is a draw of the world's main generator.
#pragma once

#include "bv_game/ai.hpp"

#include <bv_assets/math.hpp>

#include <cstdint>
#include <memory>

namespace bv_game::vehicle {
struct Tank;
struct Move;
}  // namespace bv_game::vehicle

namespace bv_game::world {
class World;
}

namespace bv_game::ai {

using bv_assets::math::Mat3;
using bv_assets::math::Vec3;

// Kinds of a bot's target.
inline constexpr uint32_t kTargetTank = 0;
inline constexpr uint32_t kTargetPad = 1;
inline constexpr uint32_t kTargetFlag = 2;
inline constexpr uint32_t kNoTarget = 0xFFFFFFFFu;

// A target reference: a kind and the identifier of a tank, pad or flag.
struct Target {
  uint32_t kind = kNoTarget;
  uint32_t id = 0;

  bool none() const noexcept { return kind == kNoTarget; }
  friend bool operator==(const Target&, const Target&) = default;
};

// What a bot knows of its target in one step. `kind` is 0 for a live tank, 1 for a tank's
// corpse, 2 for a pad or a flag and 255 when the target does not exist.
struct TargetInfo {
  Vec3 position;
  Vec3 centre;    // centre of the target's world box
  Vec3 velocity;
  Mat3 rotation;
  float radius = 0.0f;  // half the world box's diagonal
  uint32_t id = 0;
  int32_t team = 0;
  uint8_t kind = 255;
};

inline constexpr uint8_t kInfoTank = 0;
inline constexpr uint8_t kInfoCorpse = 1;
inline constexpr uint8_t kInfoObject = 2;
inline constexpr uint8_t kInfoMissing = 255;

// Behaviour states.
inline constexpr uint8_t kEngage = 0;
inline constexpr uint8_t kFlee = 1;
inline constexpr uint8_t kRoam = 2;
inline constexpr uint8_t kStartRoaming = 3;

// Tactics while engaging.
inline constexpr uint8_t kSnipe = 0;
inline constexpr uint8_t kRam = 1;
inline constexpr uint8_t kFlankLeft = 2;
inline constexpr uint8_t kFlankRight = 3;
inline constexpr uint8_t kBackOff = 4;
inline constexpr uint8_t kNoTactic = 5;

// One bot tank's brain, owned by its tank.
struct Bot {
  uint32_t target_kind = kNoTarget;
  uint32_t target = 0;
  std::shared_ptr<const TankAiParams> params;
  int64_t tactic_until = 0;  // ms: when the tactic may be chosen again
  int64_t state_until = 0;   // ms: end of fleeing, or earliest time of the next flight
  int64_t next_scan = 0;     // ms: time of the next target scan
  float wobble_yaw = 0.0f;   // aim wobble, -1..1
  float wobble_pitch = 0.0f;
  Vec3 home;                 // the tank's position when the brain was made
  int32_t tactic_age = 0;    // steps since the tactic last changed
  int32_t still_steps = 0;   // steps the target has stood still
  int32_t los_countdown = 15;  // steps to the next line-of-sight test
  int32_t backup_steps = 0;  // steps left of backing out after getting stuck
  // Hit counter: +1 per damaging hit taken, decays every step.
  float hurt_level = 0.0f;
  // Repeat-hit counter: +1 per consecutive damaging hit by the same attacker, 0 when another
  // attacker hits; decays every step.
  float revenge_level = 0.0f;
  float stuck_level = 0.0f;  // +1 per step the tank was stuck, decays every step
  Vec3 destination;
  // Where the target tank stood in the world's list when last looked up: the place a lookup
  // tries first. Only a hint, checked at each use; no part of the brain's state.
  uint32_t target_slot = 0;
  bool can_fire = true;
  bool stuck = false;  // set by the collision test; cleared at the end of each brain step
  uint8_t state = kStartRoaming;
  uint8_t tactic = kNoTactic;

  // A new brain for a tank standing at `position`: two draws of the world generator `rng`
  // give the wobble (yaw, then pitch); home and destination are the position.
  static Bot create(std::shared_ptr<const TankAiParams> params, Vec3 position, int32_t& rng);

  Target current_target() const noexcept { return {target_kind, target}; }
  void set_target(Target t) noexcept {
    target_kind = t.kind;
    target = t.id;
  }
};

// The brain's move for one step of `tank`, which has a brain and is marked removed in the
// world's list while it steps, so the searches pass it over. Updates the brain; draws from the
// world's main generator.
vehicle::Move think(world::World& world, vehicle::Tank& tank);

// What the brain knows of a target of kind `kind` (kTargetTank, kTargetPad, kTargetFlag) and
// identifier `id`; kind kInfoMissing when there is no such target.
TargetInfo target_info(const world::World& world, uint32_t kind, uint32_t id);

// The target the bot of `tank` (none without a brain) chooses now: in a flag game the loose
// flag, its goal while carrying it, an enemy carrier or the enemy nearest a friendly carrier;
// otherwise the best-scored enemy tank within disengage range (beyond target range only the
// current target is kept). Weights favour the current target and the last attacker.
Target pick_target(const world::World& world, const vehicle::Tank& tank);

// Whether a shot of launch speed `speed` along the hull-frame unit `aim` would reach the
// target (at hull-frame `offset`, moving at `relative_velocity`): two segments from the hull's
// centre over the top of the arc to the target's centre meet no terrain, static or allied
// tank; for a pad or a flag they must also meet another tank.
bool line_of_sight(const world::World& world, const vehicle::Tank& shooter, Vec3 aim, Vec3 offset,
                   Vec3 relative_velocity, const TargetInfo& target, float speed);

// A roaming point for a bot (the tank must have a brain): one of the world's spawn points
// within the brain's home range, else the brain's home. Reorders the spawn points.
Vec3 random_spawn_point(world::World& world, const vehicle::Tank& tank);

// Unit aim direction that leads a target at relative position `p` moving at relative velocity
// `v` with a shell of launch speed `s` under gravity `g` (world gravity times the shell's
// gravity scale); the zero vector when there is no usable solution.
Vec3 lead_aim(Vec3 p, Vec3 v, float s, float g) noexcept;

}  // namespace bv_game::ai
