// The aiming reticle: dots along the next shot's path, smoothed over frames, the spot where the
// path first meets something and the blast rings there.
#include "bv_game/reticle.hpp"

#include "bv_game/raycast.hpp"
#include "bv_game/vehicle.hpp"
#include "bv_game/world.hpp"

#include <bv_base/angle.hpp>
#include <bv_base/convert.hpp>

#include <algorithm>
#include <cmath>

namespace bv_game::reticle {

using bv_base::convert::to_f32;
using bv_assets::math::length;
using bv_assets::math::normalize_or_zero;

namespace {

using bv_base::angle::kDegToRad;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The weapon's shot path relative to the tank's position.
struct Path {
  Vec3 muzzle;          // relative to the tank
  float speed = 0.0f;   // launch speed
  float fall = 0.0f;    // gravity acceleration (downward)
  float lift = 0.0f;    // half-step correction of lobbed weapons

  // Where a shot launched along the unit `dir` is after `time` seconds.
  Vec3 at(Vec3 dir, float time) const {
    return muzzle + dir * speed * time + Vec3{0.0f, 0.0f, lift * time - 0.5f * fall * (time * time)};
  }
};

float shot_speed(const data::ProjectileParams& weapon, float pitch, float gravity) {
  return weapon.is_lobbed() ? weapon.launch_speed(pitch, gravity) : weapon.velocity;
}

}  // namespace

std::vector<float> dot_times(const ReticleParams& params) {
  const int32_t n = std::clamp<int32_t>(params.tick_count, 0, static_cast<int32_t>(kMaxDots));
  std::vector<float> times;
  times.reserve(static_cast<std::size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    if (k == 0) {
      times.push_back(params.start_time);
    } else {
      const float power = to_f32(std::pow(static_cast<double>(k), static_cast<double>(params.spacing_exponent)));
      times.push_back(params.start_time + params.time_step * power);
    }
  }
  return times;
}

std::size_t visible_dots(const std::vector<float>& times, int32_t max_life_ms) {
  if (max_life_ms <= 0) return times.size();
  const float life = static_cast<float>(max_life_ms);
  return static_cast<std::size_t>(
      std::count_if(times.begin(), times.end(), [life](float t) { return t * 1000.0f <= life; }));
}

float retention(const ReticleParams& params, std::size_t k, std::size_t n, int64_t dt) {
  if (dt > 100 || dt < 0 || n == 0) return 0.0f;
  const float blend = std::pow(clampf(static_cast<float>(k) / static_cast<float>(n), 0.05f, 0.95f),
                               params.smooth_exponent);
  const float keep = clampf(params.smooth_near * (1.0f - blend) + params.smooth_far * blend, 0.1f, 1.0f);
  return std::pow(keep, static_cast<float>(dt) / 100.0f);
}

namespace {

// Volleys longer than this are measured over their first shots only: the pellets of a
// jittered ring differ per shot, and a volley size from data must not stall a frame.
constexpr int32_t kMaxCarpetShots = 64;

}  // namespace

float carpet_reach(const vehicle::Tank& tank, const data::ProjectileParams& weapon, float plane,
                   float gravity) {
  const geom::Affine muzzle = tank.muzzle();
  const Vec3 muzzle_offset = muzzle.translation - tank.position;
  const float pitch = tank.turret_pitch;
  const float speed = shot_speed(weapon, pitch, gravity);
  // The height after t seconds is muzzle z + rise t + sag t^2, with sag minus half the gravity
  // acceleration and rise the launch speed upward plus a half-step correction.
  const float sag = gravity * weapon.gravity_scale * -5.0f;
  if (sag >= 0.0f) return 0.0f;

  // Only a jittered ring draws its pellets from the seed; every other spread repeats itself
  // from shot to shot, so one shot measures the whole volley.
  const bool per_shot = weapon.spread_ring && weapon.pellet_count >= 2 && weapon.spread_jitter > 0.0f;
  const int32_t volley = std::max(weapon.volley_size, 1);
  const int32_t shots = per_shot ? std::min(volley, kMaxCarpetShots) : 1;

  struct Landing {
    bool hit = false;
    float x = 0.0f;
    float y = 0.0f;
  };
  auto land = [&](Vec3 dir) {
    const float rise = dir.z * speed - 0.032f * sag;
    const float discriminant = rise * rise - 4.0f * sag * (muzzle_offset.z - plane);
    if (!(discriminant >= 0.0f)) return Landing{};
    const float time = (-rise - std::sqrt(discriminant)) / (2.0f * sag);
    return Landing{true, muzzle_offset.x + dir.x * speed * time, muzzle_offset.y + dir.y * speed * time};
  };

  float best = 0.0f;
  const uint32_t fired = static_cast<uint32_t>(tank.shots_fired);
  for (int32_t shot = 1; shot <= shots; ++shot) {
    const uint32_t seed = fired + 1u + static_cast<uint32_t>(shot);
    const std::vector<Vec3> dirs = weapon.launch_dirs(muzzle, seed, pitch);
    const Landing first = land(dirs.front());
    if (!first.hit) continue;
    for (std::size_t i = 1; i < dirs.size(); ++i) {
      const Landing landing = land(dirs[i]);
      if (!landing.hit) continue;
      const float dx = landing.x - first.x;
      const float dy = landing.y - first.y;
      const float distance = std::sqrt(dx * dx + dy * dy);
      if (distance > best) best = distance;
    }
  }
  return best;
}

std::optional<Reticle> reticle_of(const world::World& world, const vehicle::Tank& tank, const ReticleParams& params,
                                  ReticleState& state, int64_t now) {
  if (!tank.weapon || tank.corpse || tank.ammo == 0) return std::nullopt;
  const data::ProjectileParams& weapon = *tank.weapon;
  const float pitch = tank.turret_pitch;
  const float fall = world.gravity * weapon.gravity_scale * 10.0f;

  const geom::Affine muzzle = tank.muzzle();
  const Vec3 muzzle_point = muzzle.translation;
  const Vec3 muzzle_offset = muzzle_point - tank.position;
  std::vector<Vec3> dirs = weapon.launch_dirs(muzzle, static_cast<uint32_t>(tank.shots_fired) + 1u, pitch);
  if (dirs.size() > kMaxPellets) dirs.resize(kMaxPellets);

  const int64_t dt = bv_base::convert::wrap_sub(now, state.last_time);
  state.last_time = now;

  const std::vector<float> times = dot_times(params);
  const std::size_t dot_count = times.size();
  const auto dot_count_f = static_cast<float>(dot_count);
  const std::size_t shown = visible_dots(times, weapon.max_life_ms);

  const bool pitched = weapon.launch_pitch_max > weapon.launch_pitch_min;
  Path path;
  path.muzzle = muzzle_offset;
  path.speed = shot_speed(weapon, pitch, world.gravity);
  path.fall = fall;
  path.lift = pitched ? 0.016f * fall : 0.0f;

  const bool carpet = pitched && weapon.pellet_count >= 2;
  const bool cone = weapon.launch_pitch_max <= weapon.launch_pitch_min && weapon.spread_ring && dirs.size() > 1;
  const float cone_width = 2.0f * std::tan(weapon.spread_angle * kDegToRad * 0.5f);
  const bool rings_wanted = !params.ring_image.empty() && weapon.blast_radius > 0.0f;
  const bool spot_wanted = shown > 0 && params.show_spot;

  Reticle out;
  out.image = params.image;
  out.spot_image = params.spot_image;
  out.ring_image = params.ring_image;

  struct Impact {
    Vec3 point;
    Vec3 normal;
  };
  std::optional<Impact> carpet_impact;

  const std::size_t last = dirs.size() - 1;
  const std::size_t middle = last / 2;

  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const Vec3 dir = dirs[i];
    auto& positions = state.positions[i];
    auto& directions = state.directions[i];

    for (std::size_t k = 0; k < dot_count; ++k) {
      const Vec3 target = path.at(dir, times[k]);
      const Vec3 back = normalize_or_zero(path.at(dir, times[k] - 0.25f) - target);
      const float keep = retention(params, k, dot_count, dt);
      if (keep == 0.0f) {
        // A jump: the old place plays no part (it may be anything after a long gap).
        positions[k] = target;
        directions[k] = back;
      } else {
        positions[k] = target * (1.0f - keep) + positions[k] * keep;
        directions[k] = normalize_or_zero(back * (1.0f - keep) + directions[k] * keep);
      }
    }

    std::optional<ReticleSprite> spot;
    std::optional<Impact> impact;
    if (spot_wanted) {
      bool hit_any = false;
      for (std::size_t k = 0; k < shown && k < kMaxDots; ++k) {
        const Vec3 from = k == 0 ? muzzle_point : positions[k - 1] + tank.position;
        const Vec3 to = positions[k] + tank.position;
        const auto hit = raycast::ray_cast_back(world, from, to, true, tank.id, 0.0f);
        if (!hit) continue;
        hit_any = true;
        const Vec3 segment = to - from;
        const float segment_length = length(segment);
        if (segment_length > 0.0f) {
          // The hit's place along the trail in dots over the dot count: it blends the spot's
          // offset and size from near to far.
          const float ratio = length(hit->point - from) / segment_length;
          const auto k_f = static_cast<float>(k);
          const float along_trail =
              k >= 1 ? ratio * k_f / dot_count_f + (1.0f - ratio) * (k_f - 1.0f) / dot_count_f : 0.0f;
          const Vec3 heading = segment / segment_length;
          spot = ReticleSprite{hit->point - heading * (0.1f * (1.0f - along_trail) + 2.0f * along_trail), heading,
                               params.spot_size_near * (1.0f - along_trail) + params.spot_size_far * along_trail};
          impact = Impact{hit->point, hit->normal};
        }
        break;
      }
      if (!hit_any && weapon.max_life_ms > 0) {
        const Vec3 last_dot = positions[shown - 1];
        spot = ReticleSprite{last_dot + tank.position, normalize_or_zero(last_dot - muzzle_offset),
                             params.spot_size_far};
      }
    }

    bool draw_dots = false;
    if (carpet) {
      if (spot) {
        spot->size *= 0.5f;
        out.spots.push_back(*spot);
      }
      if (i == 0) carpet_impact = impact;
      draw_dots = i == 0;
    } else {
      if (spot) out.spots.push_back(*spot);
      if (rings_wanted && impact) {
        out.rings.push_back(ReticleSprite{impact->point, impact->normal, 2.0f * weapon.blast_radius});
      }
      draw_dots = weapon.spread_ring ? i == 0 : (i == 0 || i == last || i == middle);
    }

    if (draw_dots) {
      for (std::size_t k = 0; k < shown; ++k) {
        float size = params.size;
        if (cone) size = std::max(params.size, length(positions[k] - muzzle_offset) * cone_width);
        out.dots.push_back(ReticleSprite{tank.position + positions[k], directions[k], size});
      }
    }
  }

  if (carpet && rings_wanted && carpet_impact) {
    const float reach = carpet_reach(tank, weapon, carpet_impact->point.z - tank.position.z, world.gravity);
    out.rings.push_back(
        ReticleSprite{carpet_impact->point, carpet_impact->normal, 2.0f * (reach + weapon.blast_radius)});
  }
  return out;
}

}  // namespace bv_game::reticle
