// Frame pacing: the cap from "video.max_fps", the monitor's rate, repeats under vsync and the
// sleep deadline without it.
#include <gtest/gtest.h>

#include "bv_engine/window/pacing.hpp"

namespace {

using namespace bv_engine::window;
using std::chrono::milliseconds;

TEST(FramePacing, RefreshRateAndTarget) {
  EXPECT_EQ(refresh_hz(std::nullopt), 60.0) << "no rate reported";
  EXPECT_EQ(refresh_hz(0), 30.0);
  EXPECT_EQ(refresh_hz(1'000'000), 500.0);
  EXPECT_EQ(refresh_hz(143'998), 143.998);
  EXPECT_EQ(target_fps(5, 60), 20.0);
  EXPECT_EQ(target_fps(5000, 60), 1000.0);
  EXPECT_EQ(target_fps(0, 144), 144.0) << "0 follows the monitor";
  EXPECT_EQ(target_fps(-1, 144), std::nullopt) << "below 0 is unlimited";
}

TEST(FramePacing, RepeatsUnderVsync) {
  struct Case {
    double max_fps;
    std::uint32_t millihertz;
    std::uint32_t repeat;
  };
  const Case cases[] = {
      {60, 144'000, 2},   // 2.4 rounds to 2
      {140, 144'000, 1},  // at least 95 % of the refresh rate
      {20, 144'000, 7},   // 7.2
      {20, 300'000, 8},   // 15 clamped
      {-1, 144'000, 1},   // unlimited
      {0, 60'000, 1},
  };
  const auto now = Clock::now();
  for (const Case& c : cases) {
    const Pace p = pace(c.max_fps, c.millihertz, true, std::nullopt, now);
    EXPECT_EQ(p.frame_repeat, c.repeat) << c.max_fps << " fps at " << c.millihertz << " mHz";
    EXPECT_FALSE(p.next_frame_due) << "vsync never sleeps";
  }
}

TEST(FramePacing, DeadlinesWithoutVsync) {
  const auto now = Clock::now();
  const Pace unlimited = pace(-1, 60'000, false, now, now);
  EXPECT_EQ(unlimited.frame_repeat, 1u);
  EXPECT_FALSE(unlimited.next_frame_due);

  // 50 fps: one 20 ms period after the last deadline.
  const Pace on_time = pace(50, 60'000, false, now, now + milliseconds(5));
  ASSERT_TRUE(on_time.next_frame_due);
  EXPECT_EQ(*on_time.next_frame_due, now + milliseconds(20));
  // A frame more than one period late starts again from now instead of racing to catch up.
  const Pace late = pace(50, 60'000, false, now, now + milliseconds(100));
  EXPECT_EQ(*late.next_frame_due, now + milliseconds(120));
  // The first frame counts from now.
  EXPECT_EQ(*pace(50, 60'000, false, std::nullopt, now).next_frame_due, now + milliseconds(20));
}

}  // namespace
