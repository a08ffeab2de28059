/*
 * Checks conversions where plain C++ is undefined or easily one step off: floats outside an
 * integer's range, rounding near a half, and signed overflow. The rounding functions are compared
 * with the standard library over fixed, random and evenly spaced inputs; the casts and the
 * wrapping arithmetic are compared with literal results.
 */
#include "bv_base/convert.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using bv_base::convert::sat_cast;

TEST(Convert, SaturatingCastHandlesEveryFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(sat_cast<int32_t>(std::nanf("")), 0);
  EXPECT_EQ(sat_cast<int32_t>(inf), INT32_MAX);
  EXPECT_EQ(sat_cast<int32_t>(-inf), INT32_MIN);
  EXPECT_EQ(sat_cast<int32_t>(3e9f), INT32_MAX);
  EXPECT_EQ(sat_cast<int32_t>(-3e9f), INT32_MIN);
  // A value in range is cut toward zero, not floored: -2.9 gives -2, and -0.5 below gives 0 for an
  // unsigned type.
  EXPECT_EQ(sat_cast<int32_t>(-2.9f), -2);
  EXPECT_EQ(sat_cast<int32_t>(2.9f), 2);
  EXPECT_EQ(sat_cast<uint8_t>(300.0), 255);
  EXPECT_EQ(sat_cast<uint8_t>(-5.0), 0);
  EXPECT_EQ(sat_cast<uint32_t>(-0.5), 0u);
  EXPECT_EQ(sat_cast<int64_t>(1e300), INT64_MAX);
  EXPECT_EQ(sat_cast<uint64_t>(1e300), UINT64_MAX);
  EXPECT_EQ(sat_cast<int16_t>(-32768.0f), INT16_MIN);
}

TEST(Convert, RoundAwayAndFloorMatchTheLibrary) {
  // Every case where the integer part and fraction could slip: halves of both signs, the
  // float just below a half, zeros, the edge of the whole floats, beyond it, NaN and infinity.
  using bv_base::convert::floor_float;
  using bv_base::convert::round_away;
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> cases = {0.0f,       -0.0f,       0.5f,        -0.5f,      1.5f,       -1.5f,      2.5f,
                              0.49999997f, -0.49999997f, 0.3f,      -0.3f,      8388607.5f, -8388607.5f, 8388608.0f,
                              -8388608.0f, 16777217.0f, 1e30f,      -1e30f,     inf,        -inf,       1e-40f,
                              -1e-40f,    254.5f,      255.49998f, -2147483648.0f, -1.0f,      -0.99999994f,
                              -8388607.0f, -8388607.5f};
  // The fixed seed draws the same inputs on each run.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> wide(-1e4f, 1e4f);
  for (int i = 0; i < 20000; ++i) cases.push_back(wide(rng));
  // Quarter steps from -500 to 500 hit whole numbers and exact halves of both signs.
  for (int i = -2000; i <= 2000; ++i) cases.push_back(static_cast<float>(i) * 0.25f);
  for (const float v : cases) {
    // Comparing bits tells -0.0 from 0.0, which == does not. NaN is tested apart, since its bits
    // may differ between the two.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(round_away(v)), std::bit_cast<std::uint32_t>(std::round(v))) << v;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(floor_float(v)), std::bit_cast<std::uint32_t>(std::floor(v))) << v;
  }
  EXPECT_TRUE(std::isnan(round_away(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(floor_float(std::numeric_limits<float>::quiet_NaN())));
}

TEST(Convert, WrappingArithmetic) {
  using namespace bv_base::convert;
  EXPECT_EQ(wrap_add(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(wrap_sub(INT32_MIN, 1), INT32_MAX);
  // 65536 * 65536 is 2^32, whose low 32 bits are 0.
  EXPECT_EQ(wrap_mul(65536, 65536), 0);
  // The true result, 2^31, does not fit and wraps back to INT32_MIN.
  EXPECT_EQ(wrap_neg(INT32_MIN), INT32_MIN);
  EXPECT_EQ(wrap_add(INT64_MAX, int64_t{1}), INT64_MIN);
}

}  // namespace
