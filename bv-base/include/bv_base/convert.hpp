// Numeric conversions with defined results for every input.
//
// A plain static_cast from a floating-point value outside the target's range is undefined
// behaviour in C++, and signed overflow is too. The game's rules want the saturating and
// wrapping forms instead, so every such conversion goes through these helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace bv_base::convert {

// Floating point to integer, rounding toward zero; out-of-range values saturate, NaN gives 0.
template <typename Int, typename Float>
constexpr Int sat_cast(Float value) noexcept {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  if (std::isnan(value)) return 0;
  // The limits as floats: the upper bound is the first value past the range (a power of two,
  // exactly representable), the lower bound is exact for signed types and 0 for unsigned.
  constexpr Float upper = static_cast<Float>(std::numeric_limits<Int>::max() / 2 + 1) * Float(2);
  constexpr Float lower = static_cast<Float>(std::numeric_limits<Int>::min());
  if (value >= upper) return std::numeric_limits<Int>::max();
  if (value <= lower) return std::numeric_limits<Int>::min();
  if (std::is_unsigned_v<Int> && value <= Float(-1)) return 0;
  return static_cast<Int>(value);
}

// std::round for a float (halves away from zero), without the library call it is where no
// rounding instruction is assumed: below 2^23 the integer part and the fraction left are exact,
// from there on every float is whole. Same bits, the sign of a zero included; NaN stays NaN.
inline float round_away(float v) noexcept {
  if (!(std::fabs(v) < 8388608.0f)) return v;
  float r = static_cast<float>(static_cast<int32_t>(v));
  const float fraction = v - r;
  if (fraction >= 0.5f) r += 1.0f;
  if (fraction <= -0.5f) r -= 1.0f;
  return std::copysign(r, v);
}

// std::floor for a float, the same way: below 2^23 the integer part is exact and one less when
// it lies above a negative value; from there on every float is whole. Same bits, the sign of a
// zero included; NaN stays NaN.
inline float floor_float(float v) noexcept {
  if (!(std::fabs(v) < 8388608.0f)) return v;
  float r = static_cast<float>(static_cast<int32_t>(v));
  if (r > v) r -= 1.0f;
  return std::copysign(r, v);
}

// Double to float, rounded to nearest with ties to even. Magnitudes that round past the
// largest float give infinity (a plain conversion of such a value is undefined); NaN stays NaN.
constexpr float to_f32(double value) noexcept {
  // Half-way between the largest float and 2^128: from here on the rounding goes to infinity.
  constexpr double overflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  if (value >= overflow) return std::numeric_limits<float>::infinity();
  if (value <= -overflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Two's-complement wrapping arithmetic on 32-bit values, computed in unsigned types.
constexpr int32_t wrap_i32(uint32_t bits) noexcept { return static_cast<int32_t>(bits); }
constexpr int32_t wrap_add(int32_t a, int32_t b) noexcept {
  return wrap_i32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrap_sub(int32_t a, int32_t b) noexcept {
  return wrap_i32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wrap_mul(int32_t a, int32_t b) noexcept {
  return wrap_i32(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
constexpr int32_t wrap_neg(int32_t a) noexcept { return wrap_i32(0u - static_cast<uint32_t>(a)); }

// Wrapping 64-bit forms for clocks and counters.
constexpr int64_t wrap_add(int64_t a, int64_t b) noexcept {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t wrap_sub(int64_t a, int64_t b) noexcept {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace bv_base::convert
