/*
 * Draws repeatable pseudo-random numbers by multiplying a state by 16807 modulo 2147483647, and
 * turns them into directions. The engine generator keeps its own state, while the free functions
 * advance a state the caller owns and mask only the value they return. The same seed and the same
 * order of calls therefore reproduce a sequence.
 */
#include "bv_game/rng.hpp"

#include <bv_assets/normalize.hpp>
#include <bv_base/angle.hpp>
#include <bv_base/convert.hpp>

#include <cmath>

namespace bv_game::rng {

namespace {

constexpr int32_t kModulus = 2147483647;
using bv_base::angle::kDegToRad;

double read_state(int32_t s) {
  const uint32_t x = static_cast<uint32_t>(s) ^ kOutputMask;
  return static_cast<double>(static_cast<int32_t>(x)) * (1.0 / 2147483648.0);
}

}  // namespace

void EngineRng::set_seed(int32_t seed) {
  if (seed == 0) {
    state_ = 1;
    return;
  }
  // The remainder may be negative or 0; both are brought into 1 to 2147483646, so a seed of -1
  // becomes 2147483646.
  int32_t s = seed % kModulus;
  if (s < 0) s += kModulus;
  state_ = s < 2 ? 1 : s;
}

uint32_t EngineRng::get_random_max(int32_t max) {
  int64_t s = (int64_t{16807} * state_) % kModulus;
  if (s <= 0) s += int64_t{kModulus} - 1;
  state_ = static_cast<int32_t>(s);
  const uint32_t range = static_cast<uint32_t>(max < 0 ? 0 : max) + 1u;
  return static_cast<uint32_t>(state_) % range;
}

int32_t step(int32_t s) {
  using namespace bv_base::convert;
  // Both products may wrap in 32 bits, yet their difference fits: a state of 127773 gives -2836,
  // then 2147480811 once the modulus is added. A state of 0 stays 0.
  int32_t next = wrap_sub(wrap_mul(16807, s), wrap_mul(s / 127773, kModulus));
  if (next < 0) next = wrap_add(next, kModulus);
  return next;
}

double draw_f64(int32_t& state) {
  state = step(state);
  return read_state(state);
}

float draw_f32(int32_t& state) { return static_cast<float>(draw_f64(state)); }

uint32_t bounded(int32_t& state, int32_t n) {
  state = step(state);
  uint32_t x = static_cast<uint32_t>(state) ^ kOutputMask;
  if (n < 65536) x >>= 16;
  // `n` itself can be drawn. An `n` of -1 makes the range 0, and the modulo is skipped.
  const uint32_t range = static_cast<uint32_t>(n) + 1u;
  if (range != 0) x %= range;
  return x;
}

Vec3 rotate_about(Vec3 v, Vec3 k, float radians) {
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const Vec3 kxv = bv_assets::math::cross(k, v);
  const float kdv = bv_assets::math::dot(k, v);
  return v * c + kxv * s + k * (kdv * (1.0f - c));
}

Vec3 random_dir(int32_t& state, Vec3 axis, float tilt_min, float tilt_max, float spin_min,
                float spin_max) {
  // Takes two draws, tilt before spin. With axis (0, 0, 1), tilt 90 leads to (1, 0, 0) and spin 90
  // then to (0, -1, 0).
  const float u1 = draw_f32(state);
  const float u2 = draw_f32(state);
  const float tilt = tilt_min + u1 * (tilt_max - tilt_min);
  const float spin = spin_min + u2 * (spin_max - spin_min);

  Vec3 p{axis.y, -axis.x, 0.0f};
  if (p.x == 0.0f && p.y == 0.0f) p = Vec3{0.0f, -1.0f, 0.0f};
  const Vec3 p_unit = bv_assets::normalize::unit_or(p, Vec3{0.0f, -1.0f, 0.0f});
  const Vec3 d = rotate_about(axis, p_unit, -tilt * kDegToRad);
  const Vec3 a_unit = bv_assets::normalize::unit_or(axis, Vec3{0.0f, 0.0f, 1.0f});
  return rotate_about(d, a_unit, -spin * kDegToRad);
}

}  // namespace bv_game::rng
