// Views of the game for drawing between two steps, the free-aim state and the turret target.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include <bv_assets/resolve.hpp>
#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>
#include <bv_game/mission.hpp>
#include <bv_game/raycast.hpp>

#include "bv_engine/game/camera.hpp"
#include "bv_engine/game/sim.hpp"

namespace bv_engine::game {

namespace {

using bv_assets::math::dot;
using bv_assets::math::length_squared;
using bv_assets::math::Quat;
constexpr float kPi = std::numbers::pi_v<float>;
// Below this squared distance a step is drawn as motion; beyond it as a jump.
constexpr float kJumpSquared = 100.0f;

// The angle is 0 when the second column points along +Y and grows towards +X, so a column of (1,
// 0, 0) gives pi / 2. turret_target measures its camera fallback with the same argument order, so
// the two can be subtracted.
float heading_of(const Mat3& rotation) { return std::atan2(rotation.cols[1].x, rotation.cols[1].y); }

}  // namespace

// Blends from the pose stored in interpolation.poses to the tank's present one: alpha 0 gives the
// stored pose, alpha 1 the present one. A tank without a stored pose is drawn where it stands.
std::pair<Vec3, Mat3> GameSim::render_pose(const bv_game::vehicle::Tank& tank, float alpha) const {
  Vec3 position = tank.position;
  Quat rotation = bv_assets::math::from_mat3(tank.rotation);
  if (const auto it = interpolation.poses.find(tank.id); it != interpolation.poses.end()) {
    const auto& [prev_position, prev_rotation] = it->second;
    // The limit works out at 10 units. A tank that moved 10 or more keeps its present position and
    // rotation together, so a respawn or teleport does not streak across the map.
    if (length_squared(tank.position - prev_position) < kJumpSquared) {
      position = prev_position + (tank.position - prev_position) * alpha;
      rotation = bv_assets::math::slerp(bv_assets::math::from_mat3(prev_rotation), rotation, alpha);
    }
  }
  // The correction goes on after the blend and also applies to a tank that has no stored pose or
  // has jumped. Its rotation multiplies from the left, so it turns the tank about the world's axes
  // and not the hull's.
  if (const auto it = interpolation.corrections.find(tank.id); it != interpolation.corrections.end()) {
    position += it->second.first;
    rotation = it->second.second * rotation;
  }
  return {position, bv_assets::math::to_mat3(rotation)};
}

std::pair<float, float> GameSim::render_aim(const bv_game::vehicle::Tank& tank, float alpha) const {
  float yaw = tank.turret_yaw;
  float pitch = tank.turret_pitch;
  const auto prev = interpolation.aims.find(tank.id);
  if (prev != interpolation.aims.end()) {
    // Yaw and pitch are fractions of the turret's range, not angles, so a plain linear blend needs
    // no wrapping.
    yaw = prev->second.first + alpha * (yaw - prev->second.first);
    pitch = prev->second.second + alpha * (pitch - prev->second.second);
  }
  const auto& local = interpolation.local_aim;
  if (local && local->tank == tank.id && !tank.corpse) {
    // Without a stored aim the yaw above is already the present one, so t becomes 1 and the
    // step_delta share drops out.
    const float t = std::clamp(prev != interpolation.aims.end() ? alpha : 1.0f, 0.0f, 1.0f);
    // Gives back the part of the step the blend still holds back, so the player's own turret does
    // not lag. With 0.2 stored, 0.4 now, step_delta.x 0.2 and alpha 0.25, the blend gives 0.25 and
    // 0.75 * 0.2 brings it to 0.4; pending_delta is then added on top.
    yaw = std::clamp(yaw + (1.0f - t) * local->step_delta.x + local->pending_delta.x, -1.0f, 1.0f);
    pitch = std::clamp(pitch + (1.0f - t) * local->step_delta.y + local->pending_delta.y, -1.0f, 1.0f);
  }
  return {yaw, pitch};
}

// Works on a copy, so drawing never changes the simulated tank. Fields other than pose and aim
// keep their values from the last step.
bv_game::vehicle::Tank GameSim::render_tank(const bv_game::vehicle::Tank& tank, float alpha) const {
  bv_game::vehicle::Tank copy = tank;
  std::tie(copy.position, copy.rotation) = render_pose(tank, alpha);
  std::tie(copy.turret_yaw, copy.turret_pitch) = render_aim(tank, alpha);
  return copy;
}

Vec3 GameSim::render_flag_pos(const bv_game::carry::Flag& flag, float alpha) const {
  if (const auto it = interpolation.flags.find(flag.id); it != interpolation.flags.end()) {
    // Uses the same limit as the tanks, so a flag that is sent back over a long way appears there
    // at once.
    if (length_squared(flag.position - it->second) < kJumpSquared) {
      return it->second + (flag.position - it->second) * alpha;
    }
  }
  return flag.position;
}

// Can be called repeatedly: it starts the free aim when the conditions hold, keeps a running one
// and drops it as soon as one condition fails.
void GameSim::sync_free_aim(bool wanted, std::optional<TankId> controlled) {
  const bv_game::vehicle::Tank* tank = controlled ? world.tank(*controlled) : nullptr;
  const bool applies = wanted && tank && !world.config.ignore_player_moves && !tank->corpse;
  if (!applies) {
    cameras.free_aim.reset();
    return;
  }
  // A running aim for the same tank must stay, or the view direction would snap back to the turret
  // on every call. A change of tank falls through and starts afresh.
  if (cameras.free_aim && cameras.free_aim->tank == *controlled) return;
  const float range = tank->params->turret_yaw_range;
  // Starts from where the turret points in the world: hull heading plus the yaw fraction of the
  // range, in radians. A turret_yaw of 0.5 with a range of 90 degrees adds 45 degrees.
  cameras.free_aim =
      FreeAim{*controlled, angles::wrap(heading_of(tank->rotation) + tank->turret_yaw * range * kPi / 180.0f), 0.0f};
}

// Finds the point under the camera's centre, then the yaw and pitch fractions that bring the
// turret onto it. The turn value tells which way the hull has to rotate when the turret alone
// cannot reach.
std::optional<TurretTarget> GameSim::turret_target(TankId id, const CameraTransform& camera) const {
  const bv_game::vehicle::Tank* tank = world.tank(id);
  if (!tank) return std::nullopt;
  const Vec3 far = camera.eye + camera.forward * 500.0f;
  // A ray that hits nothing still yields a point to aim at, 500 units out.
  const Vec3 point = bv_game::raycast::segment_hit_point(world, camera.eye, far, true, id).value_or(far);

  const Vec3 d = point - tank->position;
  const float right = dot(d, tank->rotation.cols[0]);
  const float forward = dot(d, tank->rotation.cols[1]);
  const float heading = heading_of(tank->rotation);
  float target_yaw = 0.0f;
  // Within 3 units of the tank, measured in the hull's plane, the direction to the point swings
  // wildly with small changes, so the camera's own heading relative to the hull is used instead.
  if (right * right + forward * forward > 9.0f) {
    target_yaw = std::atan2(right, forward);
  } else {
    target_yaw = angles::wrap(std::atan2(camera.forward.x, camera.forward.y) - heading);
  }

  // How far the hull has turned since its stored pose, or 0 without one. It is taken off the
  // target yaw, which allows for the hull turning by as much again.
  float u = 0.0f;
  if (const auto it = interpolation.poses.find(id); it != interpolation.poses.end()) {
    u = angles::wrap(heading - heading_of(it->second.second));
  }
  const float j = angles::wrap(target_yaw - u);
  // The yaw range in radians. The floor keeps the divisions below defined for a turret that cannot
  // turn.
  const float k = std::max(tank->params->turret_yaw_range * kPi / 180.0f, 0.001f);
  // With a range of 90 degrees k is about 1.571: a target at 2.0 gives turn 1 and yaw held at 1,
  // while one at 0.785 gives turn 0 and yaw 0.5.
  const float turn = j > k ? 1.0f : (j < -k ? -1.0f : 0.0f);
  float yaw = std::clamp(j / k, -1.0f, 1.0f);
  float pitch = 0.0f;

  const auto& weapon = tank->weapon;
  if (weapon && weapon->launch_pitch_max > weapon->launch_pitch_min) {
    // The hull's turn is added back for this call and taken off its result again, as the call
    // works from the tank's present pose.
    const auto [yaw2, pitch2] =
        tank->high_angle_aim(*weapon, point, std::clamp(u / k + yaw, -1.0f, 1.0f), world.gravity);
    pitch = pitch2;
    // While the target lies outside the range, yaw stays at the stop it was clamped to.
    if (turn == 0.0f) yaw = std::clamp(yaw2 - u / k, -1.0f, 1.0f);
  } else {
    const float speed = weapon ? weapon->velocity : 100.0f;
    const float drop = weapon ? -0.5f * 10.0f * weapon->gravity_scale * world.gravity : 0.0f;
    // A copy whose turret can be set to any trial angle, so that muzzle() reports where a shot
    // would start and fly.
    bv_game::vehicle::Tank trial = *tank;
    // Height of the shot above the target point once it has covered the horizontal distance to it,
    // for pitch fraction p. Zero means a hit.
    const auto height_over = [&](float p) {
      trial.turret_yaw = yaw;
      trial.turret_pitch = p;
      const auto muzzle = trial.muzzle();
      const Vec3 m = muzzle.translation;
      const Vec3 v = muzzle.matrix.cols[1] * speed;
      const float h = std::sqrt(v.x * v.x + v.y * v.y);
      // A nearly vertical shot covers no ground, so the time would blow up; the sign of its climb
      // still tells the search which way to go.
      if (h < 0.001f) return v.z;
      const float dx = point.x - m.x;
      const float dy = point.y - m.y;
      const float t = std::sqrt(dx * dx + dy * dy) / h;
      return m.z + v.z * t + drop * t * t - point.z;
    };
    // Pitch -1 is treated as the highest aim and 1 as the lowest. If even the highest passes under
    // the point, or the lowest over it, the nearest stop is the answer.
    if (height_over(-1.0f) <= 0.0f) {
      pitch = -1.0f;
    } else if (height_over(1.0f) >= 0.0f) {
      pitch = 1.0f;
    } else {
      // Halving keeps b at a pitch that shoots above the point and a at one that does not. Twenty
      // rounds shrink the interval from 2 to about 0.000002.
      float a = 1.0f;
      float b = -1.0f;
      for (int i = 0; i < 20; ++i) {
        const float mid = (a + b) / 2.0f;
        if (height_over(mid) > 0.0f) {
          b = mid;
        } else {
          a = mid;
        }
      }
      pitch = (a + b) / 2.0f;
    }
  }
  return TurretTarget{point, yaw, pitch, turn};
}

std::shared_ptr<const bv_game::data::ProjectileParams> GameSim::projectile(std::string_view name) {
  // The cache key is lower case, so spellings that differ only in case share one entry.
  const std::string key = bv_base::text::ascii_lower(name);
  if (const auto it = projectile_params.find(key); it != projectile_params.end()) return it->second;
  auto params = defs.projectile(name);
  if (!params) {
    // A name without a definition is remembered as null, so later calls return at the first
    // lookup.
    projectile_params.emplace(key, nullptr);
    return nullptr;
  }
  if (params->is_dts()) {
    if (const auto shape = bv_game::mission::load_shape(asset_root, mission_dir, params->resource)) {
      const auto& b = shape->bounds;
      // Inverted bounds would give a negative size, so they leave the scale from the definition
      // alone. Bounds from -0.5 to 1.5 in z give 1.0.
      if (b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z) {
        params->half_sprite_scale = (b.max.z - b.min.z) / 2.0f;
      }
    }
  }
  // The parameters become const here, so changes to them have to come before this point.
  auto shared = std::make_shared<const bv_game::data::ProjectileParams>(std::move(*params));
  projectile_params.emplace(key, shared);
  return shared;
}

std::vector<bv_render::sprites::Sprite> GameSim::reticle_sprites(std::optional<TankId> controlled, float alpha) {
  namespace sprites = bv_render::sprites;
  std::vector<sprites::Sprite> out;
  if (!controlled) return out;
  const bv_game::vehicle::Tank* tank = world.tank(*controlled);
  if (!tank || !tank->weapon || tank->weapon->reticle.empty()) return out;
  const auto params = defs.reticle(tank->weapon->reticle);
  if (!params) return out;
  // The reticle is worked out from the tank as drawn, so that it moves with the drawn turret and
  // not in steps.
  const bv_game::vehicle::Tank drawn = render_tank(*tank, alpha);
  // The clock of the frame; wrapping addition, since a frame fraction far outside 0..1 is no
  // reason for undefined arithmetic.
  const auto offset = bv_base::convert::sat_cast<std::int64_t>(32.0f * alpha);
  const auto now = static_cast<std::int64_t>(static_cast<std::uint64_t>(world.clock) + static_cast<std::uint64_t>(offset));
  const auto reticle = bv_game::reticle::reticle_of(world, drawn, *params, cameras.reticle, now);
  if (!reticle) return out;

  out.reserve(reticle->rings.size() + reticle->spots.size() + reticle->dots.size());
  // Image names come from definitions a mod or a server may supply: a name that would leave
  // the asset tree draws nothing.
  const auto add = [&](const std::vector<bv_game::reticle::ReticleSprite>& list, const std::string& image,
                       const auto& facing_of, float lift) {
    if (list.empty()) return;
    const auto texture = bv_assets::resolve_contained(asset_root, mission_dir, image);
    if (!texture) return;
    for (const auto& s : list) {
      sprites::Sprite sprite;
      sprite.texture = *texture;
      sprite.colour = {1.0f, 1.0f, 1.0f, 1.0f};
      sprite.facing = facing_of(s);
      sprite.position = s.position;
      sprite.size = s.size;
      sprite.lift = lift;
      out.push_back(std::move(sprite));
    }
  };
  // Rings lie on the surface they sit on, their up axis pointing the way the shot flies.
  const Vec3 ring_up = reticle->dots.empty() ? Vec3{0.0f, 1.0f, 0.0f} : -reticle->dots.front().direction;
  const auto on_surface = [&](const bv_game::reticle::ReticleSprite& s) -> sprites::Facing {
    return sprites::facing::Plane{s.direction, ring_up};
  };
  const auto along = [](const bv_game::reticle::ReticleSprite& s) -> sprites::Facing {
    return sprites::facing::Axis{s.direction};
  };
  add(reticle->rings, reticle->ring_image, on_surface, 0.4f);
  add(reticle->spots, reticle->spot_image, along, 0.0f);
  add(reticle->dots, reticle->image, along, 0.0f);
  return out;
}

}  // namespace bv_engine::game
