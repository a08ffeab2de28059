#include "bv_game/angle.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using bv_game::angle::from_steps;
using bv_game::angle::quantise;
using bv_game::angle::to_steps;

TEST(Angle, CountsTruncateTheExactProductAndWrap) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float radians;
    int16_t steps;
  };
  const Case cases[] = {
      {0.0f, 0},
      {1e-5f, 0},
      {3.14f, 32751},
      {3.15f, -32681},  // 32855 steps wrap to a negative count
      {-3.15f, 32681},
      // The angle of two steps as a float is a hair below two steps. In single precision the
      // product rounds up to 2.0; the exact product truncates to 1.
      {from_steps(2), 1},
      {-from_steps(2), -1},
      {6.2832f, 0},  // a full turn: 65536 steps
      {100.0f, -5539},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {inf, -1},  // saturates to the largest 64-bit count, whose low 16 bits are all ones
      {-inf, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_steps(c.radians), c.steps) << c.radians;
    EXPECT_EQ(quantise(c.radians), from_steps(c.steps)) << c.radians;
  }
  EXPECT_EQ(from_steps(32751), 32751.0f * 9.58738019107841e-05f);
  EXPECT_EQ(from_steps(-32768), -32768.0f * 9.58738019107841e-05f);
}

}  // namespace
