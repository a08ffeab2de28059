#include "bv_gui/hud.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace bv_gui::hud;

const RadarView kEngine{-2, -1, 8, 8, 260.0f, 0.67f, 0.8f};

float distance_from(RadarPoint p, float cx, float cy) { return std::hypot(p.x - cx, p.y - cy); }

TEST(Radar, CentreOfTheEnginesRadar) {
  // A blip straight ahead at the range lies 0.5 x scale x width above the centre (66, 65).
  const auto p = radar_point(kEngine, 128, 128, 0.0f, 0.0f, 260.0f);
  EXPECT_NEAR(p.x, 66.0f, 1e-4f);
  EXPECT_NEAR(p.y, 65.0f - 51.2f, 1e-3f);
  // Odd sizes halve towards zero.
  const auto q = radar_point(kEngine, 129, 127, 0.0f, 0.0f, 260.0f);
  EXPECT_NEAR(q.x, 66.0f, 1e-4f);
}

TEST(Radar, ZeroOffsetSitsJustOffTheCentreAgainstTheHeading) {
  const float r = 128.0f * std::pow(0.01f, 0.67f / 2.0f) / std::pow(260.0f, 0.67f) * 0.5f * 0.8f;
  struct Case {
    float heading, x, y;
  };
  const Case cases[] = {{0.0f, 66.0f, 65.0f - r}, {90.0f, 66.0f - r, 65.0f}, {-90.0f, 66.0f + r, 65.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    const auto p = radar_point(kEngine, 128, 128, c.heading, 0.0f, 0.0f);
    EXPECT_NEAR(p.x, c.x, 1e-4f);
    EXPECT_NEAR(p.y, c.y, 1e-4f);
  }
}

TEST(Radar, BlipsBeyondTheRangeStayOnItsEdgeAndNearOnesArePushedOut) {
  const float range_dist = distance_from(radar_point(kEngine, 128, 128, 0.0f, 260.0f, 0.0f), 66.0f, 65.0f);
  const float twice = distance_from(radar_point(kEngine, 128, 128, 0.0f, 520.0f, 0.0f), 66.0f, 65.0f);
  EXPECT_FLOAT_EQ(twice, range_dist);
  EXPECT_NEAR(range_dist, 51.2f, 1e-3f);
  // Half the range lies farther out than half the radius.
  const float half = distance_from(radar_point(kEngine, 128, 128, 0.0f, 130.0f, 0.0f), 66.0f, 65.0f);
  EXPECT_GT(half, 0.5f * range_dist);
  // East of the tank with heading 0 is right of the centre; with heading 90 straight up.
  const auto east = radar_point(kEngine, 128, 128, 0.0f, 100.0f, 0.0f);
  EXPECT_GT(east.x, 66.0f);
  EXPECT_NEAR(east.y, 65.0f, 1e-3f);
  const auto ahead = radar_point(kEngine, 128, 128, 90.0f, 100.0f, 0.0f);
  EXPECT_NEAR(ahead.x, 66.0f, 1e-3f);
  EXPECT_LT(ahead.y, 65.0f);
}

TEST(HudClock, Texts) {
  struct Case {
    std::int32_t seconds;
    bool no_short, force_hours;
    const char* text;
  };
  const Case cases[] = {
      {59, true, false, "00:59"},      {59, false, false, "59"},       {247, true, false, "04:07"},
      {3600, true, false, "01:00:00"}, {3723, true, false, "01:02:03"}, {-5, true, false, "00:00"},
      {-5, false, false, "00"},        {7, true, true, "00:00:07"},    {3659, false, false, "01:00:59"},
      {360000, true, false, "100:00:00"}, {INT32_MAX, true, false, "596523:14:07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(hud_clock_text(c.seconds, c.no_short, c.force_hours), c.text);
  }
}

TEST(NameOpacity, FadesBetweenTheStartAndTheVisibleDistance) {
  struct Case {
    float distance, visible, start, opacity;
  };
  const Case cases[] = {{250.0f, 500.0f, 0.2f, 0.625f}, {100.0f, 500.0f, 0.2f, 1.0f}, {99.0f, 500.0f, 0.2f, 1.0f},
                        {500.0f, 500.0f, 0.2f, 0.0f},   {900.0f, 500.0f, 0.2f, 0.0f}, {0.0f, 0.0f, 0.2f, 1.0f},
                        {10.0f, 100.0f, 1.0f, 1.0f},    {100.0f, 100.0f, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    EXPECT_FLOAT_EQ(shape_name_opacity(c.distance, c.visible, c.start), c.opacity);
  }
}

TEST(Hud, ScaledPixelsPerPoint) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float width, height, size, want;
  } cases[] = {
      {960, 720, 1.0f, 1.0f},      // one point per pixel
      {1920, 1080, 1.0f, 1.5f},    // the height decides
      {3840, 720, 1.0f, 1.0f},     // a wide target: still the height
      {1920, 2160, 1.0f, 2.0f},    // a tall one: the width
      {320, 200, 1.0f, 0.5f},      // never below half
      {960, 720, 3.0f, 1.5f},      // the size is clamped
      {1920, 1080, 3.0f, 2.25f},   // both: 1.5 x 1.5
      {640, 480, 1.0f, 2.0f / 3.0f},
      {960, 720, 0.1f, 0.5f},
      {960, 720, 0.5f, 0.5f},
      {0, 0, 1.0f, 0.5f},
      {nan, 720, 1.0f, 1.0f},      // a NaN ratio is ignored by the minimum
      {960, 720, nan, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at " << c.size);
    EXPECT_FLOAT_EQ(scaled_pixels_per_point(c.width, c.height, c.size), c.want);
  }
}

}  // namespace
