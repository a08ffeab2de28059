// The aiming reticle: dots along the next shot's path, smoothed over frames, the spot where the
// path first meets something and the blast rings there.
#include "bv_game/reticle.hpp"

#include "bv_game/raycast.hpp"
#include "bv_game/vehicle.hpp"
#include "bv_game/world.hpp"

#include <bv_base/convert.hpp>

#include <algorithm>
#include <cmath>

namespace bv_game::reticle {

using bv_base::convert::to_f32;
using bv_assets::math::length;
using bv_assets::math::normalize_or_zero;

namespace {

constexpr float kDegToRad = 0.017453292f;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The weapon's shot path relative to the tank's position.
struct Path {
  Vec3 m;         // muzzle relative to the tank
  float s = 0.0f;  // launch speed
  float G = 0.0f;  // gravity acceleration (downward)
  float h = 0.0f;  // half-step correction of lobbed weapons

  Vec3 at(Vec3 e, float T) const {
    return m + e * s * T + Vec3{0.0f, 0.0f, h * T - 0.5f * G * (T * T)};
  }
};

float shot_speed(const data::ProjectileParams& w, float pitch, float gravity) {
  return w.is_lobbed() ? w.launch_speed(pitch, gravity) : w.velocity;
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
  const float e = std::pow(clampf(static_cast<float>(k) / static_cast<float>(n), 0.05f, 0.95f),
                           params.smooth_exponent);
  const float keep = clampf(params.smooth_near * (1.0f - e) + params.smooth_far * e, 0.1f, 1.0f);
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
  const Vec3 m = muzzle.translation - tank.position;
  const float x = tank.turret_pitch;
  const float s = shot_speed(weapon, x, gravity);
  const float D = gravity * weapon.gravity_scale * -5.0f;
  if (D >= 0.0f) return 0.0f;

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
  auto land = [&](Vec3 e) {
    const float b = e.z * s - 0.032f * D;
    const float disc = b * b - 4.0f * D * (m.z - plane);
    if (!(disc >= 0.0f)) return Landing{};
    const float t = (-b - std::sqrt(disc)) / (2.0f * D);
    return Landing{true, m.x + e.x * s * t, m.y + e.y * s * t};
  };

  float best = 0.0f;
  const uint32_t fired = static_cast<uint32_t>(tank.shots_fired);
  for (int32_t j = 1; j <= shots; ++j) {
    const uint32_t seed = fired + 1u + static_cast<uint32_t>(j);
    const std::vector<Vec3> dirs = weapon.launch_dirs(muzzle, seed, x);
    const Landing first = land(dirs.front());
    if (!first.hit) continue;
    for (std::size_t i = 1; i < dirs.size(); ++i) {
      const Landing l = land(dirs[i]);
      if (!l.hit) continue;
      const float dx = l.x - first.x;
      const float dy = l.y - first.y;
      const float dist = std::sqrt(dx * dx + dy * dy);
      if (dist > best) best = dist;
    }
  }
  return best;
}

}  // namespace bv_game::reticle

namespace bv_game::world {

using reticle::kMaxDots;
using reticle::kMaxPellets;
using reticle::Reticle;
using reticle::ReticleSprite;

std::optional<Reticle> World::reticle_of(const Tank& tank, const reticle::ReticleParams& params,
                                         reticle::ReticleState& state, int64_t now) const {
  if (!tank.weapon || tank.corpse || tank.ammo == 0) return std::nullopt;
  const data::ProjectileParams& w = *tank.weapon;
  const float x = tank.turret_pitch;
  const float G = gravity * w.gravity_scale * 10.0f;

  const geom::Affine muzzle = tank.muzzle();
  const Vec3 M = muzzle.translation;
  const Vec3 m = M - tank.position;
  std::vector<Vec3> dirs = w.launch_dirs(muzzle, static_cast<uint32_t>(tank.shots_fired) + 1u, x);
  if (dirs.size() > kMaxPellets) dirs.resize(kMaxPellets);

  const int64_t dt = bv_base::convert::wrap_sub(now, state.last_time);
  state.last_time = now;

  const std::vector<float> times = reticle::dot_times(params);
  const std::size_t n = times.size();
  const float N = static_cast<float>(n);
  const std::size_t c = reticle::visible_dots(times, w.max_life_ms);

  const bool pitched = w.launch_pitch_max > w.launch_pitch_min;
  reticle::Path path;
  path.m = m;
  path.s = reticle::shot_speed(w, x, gravity);
  path.G = G;
  path.h = pitched ? 0.016f * G : 0.0f;

  const bool carpet = pitched && w.pellet_count >= 2;
  const bool cone = w.launch_pitch_max <= w.launch_pitch_min && w.spread_ring && dirs.size() > 1;
  const float cone_width = 2.0f * std::tan(w.spread_angle * reticle::kDegToRad * 0.5f);
  const bool rings_wanted = !params.ring_image.empty() && w.blast_radius > 0.0f;
  const bool spot_wanted = c > 0 && params.show_spot;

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
    const Vec3 e = dirs[i];
    auto& positions = state.positions[i];
    auto& directions = state.directions[i];

    for (std::size_t k = 0; k < n; ++k) {
      const Vec3 target = path.at(e, times[k]);
      const Vec3 back = normalize_or_zero(path.at(e, times[k] - 0.25f) - target);
      const float f = reticle::retention(params, k, n, dt);
      if (f == 0.0f) {
        // A jump: the old place plays no part (it may be anything after a long gap).
        positions[k] = target;
        directions[k] = back;
      } else {
        positions[k] = target * (1.0f - f) + positions[k] * f;
        directions[k] = normalize_or_zero(back * (1.0f - f) + directions[k] * f);
      }
    }

    std::optional<ReticleSprite> spot;
    std::optional<Impact> impact;
    if (spot_wanted) {
      bool hit_any = false;
      for (std::size_t k = 0; k < c && k < kMaxDots; ++k) {
        const Vec3 from = k == 0 ? M : positions[k - 1] + tank.position;
        const Vec3 to = positions[k] + tank.position;
        const auto hit = raycast::ray_cast_back(*this, from, to, true, tank.id, 0.0f);
        if (!hit) continue;
        hit_any = true;
        const Vec3 D = to - from;
        const float L = length(D);
        if (L > 0.0f) {
          const float r = length(hit->point - from) / L;
          const float kf = static_cast<float>(k);
          const float u = k >= 1 ? r * kf / N + (1.0f - r) * (kf - 1.0f) / N : 0.0f;
          const Vec3 along = D / L;
          spot = ReticleSprite{hit->point - along * (0.1f * (1.0f - u) + 2.0f * u), along,
                               params.spot_size_near * (1.0f - u) + params.spot_size_far * u};
          impact = Impact{hit->point, hit->normal};
        }
        break;
      }
      if (!hit_any && w.max_life_ms > 0) {
        const Vec3 rel = positions[c - 1];
        spot = ReticleSprite{rel + tank.position, normalize_or_zero(rel - m), params.spot_size_far};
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
        out.rings.push_back(ReticleSprite{impact->point, impact->normal, 2.0f * w.blast_radius});
      }
      draw_dots = w.spread_ring ? i == 0 : (i == 0 || i == last || i == middle);
    }

    if (draw_dots) {
      for (std::size_t k = 0; k < c; ++k) {
        float size = params.size;
        if (cone) size = std::max(params.size, length(positions[k] - m) * cone_width);
        out.dots.push_back(ReticleSprite{tank.position + positions[k], directions[k], size});
      }
    }
  }

  if (carpet && rings_wanted && carpet_impact) {
    const float reach = reticle::carpet_reach(tank, w, carpet_impact->point.z - tank.position.z, gravity);
    out.rings.push_back(
        ReticleSprite{carpet_impact->point, carpet_impact->normal, 2.0f * (reach + w.blast_radius)});
  }
  return out;
}

}  // namespace bv_game::world
