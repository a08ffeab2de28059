/*
 * Checks how the video mode is chosen and stored, and that the window icon decodes. create_canvas
 * takes the mode from the preferences, while set_mode takes it from its arguments and writes the
 * result back to them. Both replace an unusable size with 800 x 600, limit each side to kMaxSide
 * and set video_changed.
 */
#include "bv_engine/boot/window_mode.hpp"
#include "bv_engine/host/video.hpp"

#include <gtest/gtest.h>

#include "bv_engine/window/icon.hpp"
#include "shell/fixture.hpp"

namespace bv_engine::video {
namespace {

using shell_test::Rig;

// Equality compares all four values, so one check covers size, depth and fullscreen together.
struct Mode {
  std::uint32_t width, height, depth;
  bool fullscreen;
  bool operator==(const Mode&) const = default;
};

// Makes the canvas from the rig's host parts and settings.
void make_canvas(Rig& rig, std::string_view title) {
  create_canvas(rig.host->video, rig.host->canvas, rig.host->log, rig.shell().prefs.values(), rig.host->client, title);
}

Mode mode_of(const host::Video& v) {
  return {v.video_width, v.video_height, v.video_depth, v.fullscreen};
}

TEST(VideoMode, CreateCanvasReadsThePreferences) {
  struct Case {
    const char* resolution;
    const char* full_screen;
    Mode expected;
  };
  // One missing, zero, negative or unreadable side drops the whole size, so "0 768" gives 800 x
  // 600 and not 800 x 768. A missing depth becomes 32 and 8 becomes 16. Fullscreen is on for " 1",
  // "-1" and "2", and off for "+0", "yes" and an empty text.
  const std::vector<Case> cases = {
      {"1024 768", "0", {1024, 768, 32, false}},
      {"1024 768 24", "1", {1024, 768, 24, true}},
      {"1024 768 8", " 1", {1024, 768, 16, true}},
      {"  1024\t768  ", "-1", {1024, 768, 32, true}},
      {"1024", "yes", {800, 600, 32, false}},
      {"0 768", "", {800, 600, 32, false}},
      {"abc def", "+0", {800, 600, 32, false}},
      {"-1024 768", "2", {800, 600, 32, true}},
      // A damaged preference cannot ask for an absurd window.
      {"99999999 2000000000 32", "0", {kMaxSide, kMaxSide, 32, false}},
  };
  for (const Case& k : cases) {
    Rig rig;
    rig.shell().prefs.set("video.resolution", k.resolution);
    rig.shell().prefs.set("video.full_screen", k.full_screen);
    make_canvas(rig, "OpenBV");
    EXPECT_EQ(mode_of(rig.host->video), k.expected) << k.resolution << " / " << k.full_screen;
    EXPECT_TRUE(rig.host->video.video_changed);
    EXPECT_TRUE(rig.host->canvas.created);
  }
}

TEST(VideoMode, ForcedWindowIgnoresFullScreen) {
  Rig rig;
  rig.shell().prefs.set("video.resolution", "1280 720");
  rig.shell().prefs.set("video.full_screen", "1");
  // Wins over the preference set to 1 above.
  rig.host->video.force_windowed = true;
  make_canvas(rig, "Title");
  EXPECT_FALSE(rig.host->video.fullscreen);
  EXPECT_EQ(rig.host->video.video_title, "Title");
  // The resolution has no depth, and the log shows the 32 that was filled in.
  EXPECT_EQ(rig.log(), (std::vector<std::string>{"I Video mode 1280x720x32 windowed (OpenGL)"}));
}

TEST(VideoMode, SetModeChangesAndWritesBack) {
  struct Case {
    std::int32_t width, height, depth;
    // Starting from a window, 0 and 2 end windowed, 1 and 7 end fullscreen.
    std::uint8_t choice;
    Mode expected;
    const char* resolution;
    const char* full_screen;
  };
  // Start: 800 x 600 x 32, windowed.
  const std::vector<Case> cases = {
      {1024, 768, 32, 1, {1024, 768, 32, true}, "1024 768 32", "1"},
      {0, 768, 24, 2, {800, 600, 24, false}, "800 600 24", "0"},
      {640, 480, 15, 0, {640, 480, 32, false}, "640 480 32", "0"},
      {640, -1, 16, 7, {800, 600, 16, true}, "800 600 16", "1"},
      {100000, 100000, 32, 2, {kMaxSide, kMaxSide, 32, false}, "16384 16384 32", "0"},
  };
  for (const Case& k : cases) {
    Rig rig;
    set_mode(rig.host->video, rig.shell().prefs, k.width, k.height, k.depth, k.choice);
    EXPECT_EQ(mode_of(rig.host->video), k.expected) << k.width << "x" << k.height;
    EXPECT_TRUE(rig.host->video.video_changed);
    // What is stored is the corrected mode, not the request: 100000 x 100000 comes back as 16384 x
    // 16384, and a depth of 15 as 32.
    EXPECT_EQ(rig.shell().prefs.get("video.resolution"), k.resolution);
    EXPECT_EQ(rig.shell().prefs.get("video.full_screen"), k.full_screen);
  }
}

TEST(WindowIcon, DecodesTo256SquareRgba) {
  const auto icon = icon::rgba();
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  EXPECT_EQ(icon->pixels.size(), 256u * 256u * 4u);
  // Pixels are four bytes each with alpha last, so byte 3 is the alpha of the first pixel.
  EXPECT_EQ(icon->pixels[3], 0) << "the corner is transparent";
  // Row 128, column 128 is pixel 128 * 256 + 128 = 32896; times 4 plus 3 gives byte 131587, its
  // alpha.
  EXPECT_EQ(icon->pixels[(128u * 256u + 128u) * 4u + 3u], 255) << "the middle is opaque";
  EXPECT_TRUE(icon::window_icon().has_value());
  EXPECT_EQ(icon::kAppId.size(), 25u);
}

}  // namespace
}  // namespace bv_engine::video
