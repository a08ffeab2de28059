#include "bv_base/convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using bv_base::convert::sat_cast;

TEST(Convert, SaturatingCastHandlesEveryFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(sat_cast<int32_t>(std::nanf("")), 0);
  EXPECT_EQ(sat_cast<int32_t>(inf), INT32_MAX);
  EXPECT_EQ(sat_cast<int32_t>(-inf), INT32_MIN);
  EXPECT_EQ(sat_cast<int32_t>(3e9f), INT32_MAX);
  EXPECT_EQ(sat_cast<int32_t>(-3e9f), INT32_MIN);
  EXPECT_EQ(sat_cast<int32_t>(-2.9f), -2);
  EXPECT_EQ(sat_cast<int32_t>(2.9f), 2);
  EXPECT_EQ(sat_cast<uint8_t>(300.0), 255);
  EXPECT_EQ(sat_cast<uint8_t>(-5.0), 0);
  EXPECT_EQ(sat_cast<uint32_t>(-0.5), 0u);
  EXPECT_EQ(sat_cast<int64_t>(1e300), INT64_MAX);
  EXPECT_EQ(sat_cast<uint64_t>(1e300), UINT64_MAX);
  EXPECT_EQ(sat_cast<int16_t>(-32768.0f), INT16_MIN);
}

TEST(Convert, WrappingArithmetic) {
  using namespace bv_base::convert;
  EXPECT_EQ(wrap_add(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(wrap_sub(INT32_MIN, 1), INT32_MAX);
  EXPECT_EQ(wrap_mul(65536, 65536), 0);
  EXPECT_EQ(wrap_neg(INT32_MIN), INT32_MIN);
  EXPECT_EQ(wrap_add(INT64_MAX, int64_t{1}), INT64_MIN);
}

}  // namespace
