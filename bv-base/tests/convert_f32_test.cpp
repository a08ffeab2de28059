#include "bv_base/convert.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

using bv_base::convert::to_f32;

TEST(ConvertToF32, RoundsAndOverflowsToInfinity) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(to_f32(0.1), 0.1f);
  EXPECT_EQ(to_f32(16777217.0), 16777216.0f);  // tie to even
  EXPECT_EQ(to_f32(static_cast<double>(FLT_MAX)), FLT_MAX);
  // Just below the half-way point to 2^128 still rounds to the largest float.
  EXPECT_EQ(to_f32(std::nextafter(340282356779733661637539395458142568448.0, 0.0)), FLT_MAX);
  EXPECT_EQ(to_f32(340282356779733661637539395458142568448.0), inf);
  EXPECT_EQ(to_f32(1e39), inf);
  EXPECT_EQ(to_f32(-1e300), -inf);
  EXPECT_EQ(to_f32(1e-50), 0.0f);
  EXPECT_TRUE(std::isnan(to_f32(std::nan(""))));
}

}  // namespace
