#include "bv_game/reticle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace bv_game::reticle;

ReticleParams params_with(int32_t ticks, float start, float step, float exponent) {
  ReticleParams p;
  p.tick_count = ticks;
  p.start_time = start;
  p.time_step = step;
  p.spacing_exponent = exponent;
  return p;
}

TEST(ReticleDots, TickCountIsClampedToZeroAndTwenty) {
  struct Case {
    int32_t ticks;
    std::size_t dots;
  };
  for (const Case c : {Case{0, 0}, Case{-4, 0}, Case{1, 1}, Case{20, 20}, Case{35, 20}}) {
    EXPECT_EQ(dot_times(params_with(c.ticks, 0.5f, 0.5f, 1.0f)).size(), c.dots) << c.ticks;
  }
}

TEST(ReticleDots, TimesGrowByThePowerOfTheDotIndex) {
  const std::vector<float> even = dot_times(params_with(4, 0.5f, 0.5f, 1.0f));
  EXPECT_EQ(even, (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));

  // Squared spacing: 0.2 + 0.1 k^2, the first dot at start_time whatever the exponent.
  const std::vector<float> squared = dot_times(params_with(4, 0.2f, 0.1f, 2.0f));
  ASSERT_EQ(squared.size(), 4u);
  EXPECT_EQ(squared[0], 0.2f);
  EXPECT_EQ(squared[1], 0.2f + 0.1f * 1.0f);
  EXPECT_EQ(squared[2], 0.2f + 0.1f * 4.0f);
  EXPECT_EQ(squared[3], 0.2f + 0.1f * 9.0f);

  // An exponent far too large overflows to infinity in single precision, never to garbage.
  const std::vector<float> huge = dot_times(params_with(3, 0.5f, 0.5f, 1000.0f));
  EXPECT_EQ(huge[1], 1.0f);
  EXPECT_TRUE(std::isinf(huge[2]));
}

TEST(ReticleDots, ALifeTimeHidesTheDotsBeyondIt) {
  const std::vector<float> times = dot_times(params_with(10, 0.5f, 0.5f, 1.0f));
  EXPECT_EQ(visible_dots(times, 0), 10u);
  EXPECT_EQ(visible_dots(times, -5), 10u);
  EXPECT_EQ(visible_dots(times, 1200), 2u);  // 0.5 s and 1.0 s
  EXPECT_EQ(visible_dots(times, 1000), 2u);  // a dot exactly at the end of life is shown
  EXPECT_EQ(visible_dots(times, 499), 0u);
}

TEST(ReticleSmoothing, RetentionFollowsTheFrameGap) {
  ReticleParams p;
  p.smooth_near = 0.2f;
  p.smooth_far = 0.8f;
  p.smooth_exponent = 1.0f;
  // At 100 ms a dot keeps the near/far blend; dot 0 sits at the 0.05 floor of the blend.
  EXPECT_FLOAT_EQ(retention(p, 0, 10, 100), 0.2f * 0.95f + 0.8f * 0.05f);
  EXPECT_FLOAT_EQ(retention(p, 5, 10, 100), 0.5f);
  EXPECT_FLOAT_EQ(retention(p, 9, 10, 100), 0.2f * 0.1f + 0.8f * 0.9f);
  // Half the gap keeps the square root.
  EXPECT_FLOAT_EQ(retention(p, 5, 10, 50), std::pow(0.5f, 0.5f));
  // Longer gaps and a clock that went back jump straight to the target; no gap keeps all.
  EXPECT_EQ(retention(p, 5, 10, 101), 0.0f);
  EXPECT_EQ(retention(p, 5, 10, 150), 0.0f);
  EXPECT_EQ(retention(p, 5, 10, -1), 0.0f);
  EXPECT_EQ(retention(p, 5, 10, 0), 1.0f);
}

TEST(ReticleSmoothing, RetentionIsClampedBetweenATenthAndAll) {
  ReticleParams p;
  p.smooth_near = -3.0f;
  p.smooth_far = -3.0f;
  EXPECT_FLOAT_EQ(retention(p, 3, 10, 100), 0.1f);
  p.smooth_near = 7.0f;
  p.smooth_far = 7.0f;
  EXPECT_FLOAT_EQ(retention(p, 3, 10, 100), 1.0f);
}

}  // namespace
