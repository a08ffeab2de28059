/*
 * Reads projectile parameters and works out how a shot leaves the muzzle. A pitch input from -1 to
 * 1 sets the launch angle and, for lobbed projectiles, the speed; pitch_n_for_reach inverts that
 * relation to find the input that lands at a given distance. launch_dirs gives the directions of
 * the pellets, as a ring around the aim or as a flat fan. Speed and direction are computed apart
 * but map the input alike, so a change to one mapping must be made in the other.
 */
#include "bv_game/data.hpp"

#include "bv_game/rng.hpp"

#include <bv_assets/normalize.hpp>
#include <bv_base/hash.hpp>
#include <bv_base/text.hpp>

#include <bv_base/angle.hpp>

#include <algorithm>
#include <cmath>

namespace bv_game::data {

namespace {

using bv_assets::math::cross;
using bv_assets::normalize::unit_or;

using bv_base::angle::kDegToRad;

// s must lie in 1 to 31: with 0 the right shift would be by the full 32 bits, which is undefined.
uint32_t rotl(uint32_t v, unsigned s) { return (v << s) | (v >> (32 - s)); }

}  // namespace

ProjectileParams ProjectileParams::from_fields(const fields::Fields& f) {
  ProjectileParams p;
  p.name = f.name();
  bv_assets::data::defs::tuning::read<bv_assets::data::defs::ProjectileTuning>(p, f);
  p.pellet_count = std::clamp(p.pellet_count, 1, 9);
  // Derived from sprite_scale, so it has to follow the tuning read.
  p.half_sprite_scale = 0.5f * p.sprite_scale;
  return p;
}

bool ProjectileParams::is_dts() const {
  // The length test comes first because size() - 4 would wrap around for a shorter name and substr
  // would throw.
  return resource.size() >= 4 && bv_base::text::iequals(std::string_view(resource).substr(resource.size() - 4), ".dts");
}

bool ProjectileParams::is_lobbed() const noexcept {
  return launch_pitch_max > launch_pitch_min && launch_range_max > 0.0f;
}

namespace {

// The pitch input mapped to 0 ..= 1: x = 1 gives 0, x = -1 gives 1. A NaN input stays NaN
// (the comparisons below never turn it into a bound).
float pitch_t(float x) {
  const float c = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
  return (1.0f - c) * 0.5f;
}

}  // namespace

// Launch angle (radians) and speed of a pitch input, under effective gravity G.
static std::pair<float, float> angle_and_speed(const ProjectileParams& p, float x, float G) {
  // Input 1 gives the steepest angle and the shortest range, -1 the flattest and longest. With
  // pitches 10 to 50, inputs 1, 0 and -1 give 50, 30 and 10 degrees.
  const float t = pitch_t(x);
  const float lo = p.launch_pitch_min;
  const float hi = p.launch_pitch_max;
  const float a = (hi - (hi - lo) * t) * kDegToRad;
  if (!p.is_lobbed()) return {a, p.velocity};
  const float r = (p.launch_range_max - p.launch_range_min) * t + p.launch_range_min;
  const float s2a = std::sin(2.0f * a);
  // The flat-ground range formula r = v * v * sin(2a) / G solved for v: r = 100, G = 10 and 45
  // degrees give about 31.6. The floor under the sine avoids a division by zero for level and
  // vertical shots.
  const float v = std::sqrt(std::max(r, 0.0f) * G / std::max(s2a, 0.001f));
  return {a, v};
}

float ProjectileParams::launch_speed(float x, float g) const {
  const float G = g * gravity_scale * 10.0f;
  return angle_and_speed(*this, x, G).second;
}

// Returns -1 when even the longest shot does not pass the distance or gravity is not positive, and
// 1 when the shortest one already gets there. The search between them expects the reach to shrink
// as the input grows.
float ProjectileParams::pitch_n_for_reach(float distance, float height, float g) const {
  const float G = g * gravity_scale * 10.0f;
  auto reach = [&](float x) -> std::optional<float> {
    if (G <= 0.0f) return std::nullopt;
    const auto [a, v] = angle_and_speed(*this, x, G);
    const float vz = std::sin(a) * v + 0.5f * G * 0.032f;
    const float disc = vz * vz - 2.0f * G * height;
    if (disc < 0.0f) return std::nullopt;
    // The larger root is the later crossing of the target height, on the way down. A negative
    // discriminant above means that the arc never gets that high.
    return (vz + std::sqrt(disc)) / G * (v * std::cos(a));
  };
  const auto far = reach(-1.0f);
  if (!far || !(*far > distance)) return -1.0f;
  const auto near = reach(1.0f);
  if (near && *near >= distance) return 1.0f;
  float low = -1.0f;
  float high = 1.0f;
  // low stays at an input that overshoots and high at one that does not; a height out of reach
  // counts as too short. 24 halvings shrink the interval from 2 to about 1.2e-7.
  for (int i = 0; i < 24; ++i) {
    const float mid = (low + high) * 0.5f;
    const auto r = reach(mid);
    if (r && *r > distance) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return (low + high) * 0.5f;
}

std::vector<Vec3> ProjectileParams::launch_dirs(const Affine& muzzle, uint32_t seed, float x) const {
  Vec3 d = muzzle.matrix.cols[1];
  if (launch_pitch_max > launch_pitch_min) {
    const float t = pitch_t(x);
    const float a = (launch_pitch_max - (launch_pitch_max - launch_pitch_min) * t) * kDegToRad;
    // Only the muzzle's heading is kept, since the input sets the pitch. A vertical or non-finite
    // muzzle direction has no usable heading and falls back to +y.
    const float hl = std::sqrt(d.x * d.x + d.y * d.y);
    float hx = 0.0f;
    float hy = 1.0f;
    if (hl > 0.0f && std::isfinite(hl)) {
      hx = d.x / hl;
      hy = d.y / hl;
    }
    const float ca = std::cos(a);
    d = Vec3{hx * ca, hy * ca, std::sin(a)};
  }
  const int32_t n = std::clamp(pellet_count, 1, 9);
  // Both patterns below divide by n - 1, so a single pellet must leave here.
  if (n < 2) return {d};

  const Vec3 up = unit_or(muzzle.matrix.cols[2], Vec3{0.0f, 0.0f, 1.0f});
  const float half = spread_angle * kDegToRad * 0.5f;
  std::vector<Vec3> out;
  out.reserve(static_cast<std::size_t>(n));

  if (spread_ring) {
    out.push_back(d);
    const Vec3 side = unit_or(cross(d, up), Vec3{1.0f, 0.0f, 0.0f});
    // side is perpendicular to d unless d is degenerate; keep a usable axis either way.
    const Vec3 up2 = unit_or(cross(side, d), up);
    // One pellet flies along d and the other n - 1 share the full turn: five pellets put four on
    // the ring, 90 degrees apart.
    const float step = 6.2831855f / static_cast<float>(n - 1);
    const float jitter = spread_jitter > 0.0f ? (spread_jitter < 1.0f ? spread_jitter : 1.0f) : 0.0f;
    // The scatter is drawn from the seed and the pellet index alone, so equal arguments give equal
    // directions. A jitter of 0 cancels it.
    const uint32_t base = seed * 0x9E3779B9u;
    const float phase = (bv_base::hash::unit(bv_base::hash::lowbias32(base)) - 0.5f) * jitter * step;
    for (int32_t i = 0; i < n - 1; ++i) {
      // Odd ring pellets have their tilt scaled by spread_inner, which makes two interleaved
      // rings.
      const float scale = (i % 2 == 1) ? spread_inner : 1.0f;
      const uint32_t k = static_cast<uint32_t>(i + 1) * 0x85EBCA6Bu;
      const float r = bv_base::hash::unit(bv_base::hash::lowbias32(base ^ rotl(k, 13)));
      const float alpha = ((r - 0.5f) * (jitter * 0.4f) + 1.0f) * (scale * half);
      const float theta = static_cast<float>(i) * step + phase;
      const Vec3 w = up2 * std::sin(theta) + side * std::cos(theta);
      out.push_back(bv_assets::math::normalize_or_zero(w * std::sin(alpha) + d * std::cos(alpha)));
    }
    return out;
  }

  // A spread exponent from data below 0.1, or not a number, is read as 0.1.
  const float e = spread_exponent > 0.1f ? spread_exponent : 0.1f;
  for (int32_t i = 0; i < n; ++i) {
    // b runs evenly from -1 to 1: five pellets get -1, -0.5, 0, 0.5 and 1. An exponent of 2 turns
    // 0.5 into 0.25 and so crowds the middle, while the outer two stay at the full half angle. The
    // sign is applied apart because pow of a negative base with a fractional exponent is NaN.
    const float b = static_cast<float>(2 * i) / static_cast<float>(n - 1) - 1.0f;
    const float sign = b > 0.0f ? 1.0f : (b < 0.0f ? -1.0f : 0.0f);
    const float theta = sign * std::pow(std::fabs(b), e) * half;
    out.push_back(rng::rotate_about(d, up, theta));
  }
  return out;
}

}  // namespace bv_game::data
