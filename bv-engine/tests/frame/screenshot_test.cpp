// Screenshots: the free numbered name beside the requested one, the RGB PNG of the frame's
// pixels, and the engine's save step with its log line and centre print.
#include <gtest/gtest.h>

#include <set>

#include <bv_assets/image/codec.hpp>
#include <bv_base/testing/temp_dir.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/frame/screenshot.hpp"
#include "own_engine.hpp"

namespace bv_engine::frame {
namespace {

// The lambda plays the part of the file check, so the table needs no disk. Trailing digits count
// up and keep their zero padding (007 to 008) but may grow (9 to 10); a name without digits gets
// _2, then _3. The dot in dir.old belongs to a folder, not to an extension. The long run of nines
// is too big for a 64-bit integer, and the expected name starts again at 1 in the same width.
TEST(ScreenshotName, NextFreeNumberBeforeTheExtension) {
  struct Case {
    std::set<std::string> taken;
    const char* requested;
    const char* expected;
  };
  const std::vector<Case> cases{
      {{}, "shot.png", "shot.png"},
      {{"screenshots/screenshot_00007.png"}, "screenshots/screenshot_00007.png", "screenshots/screenshot_00008.png"},
      {{"shot.png"}, "shot.png", "shot_2.png"},
      {{"shot.png", "shot_2.png"}, "shot.png", "shot_3.png"},
      {{"shot9.png"}, "shot9.png", "shot10.png"},
      {{"shot007.png"}, "shot007.png", "shot008.png"},
      {{"dir.old/shot"}, "dir.old/shot", "dir.old/shot_2"},
      {{".png"}, ".png", "_2.png"},
      {{"a99999999999999999999999.png"}, "a99999999999999999999999.png", "a00000000000000000000001.png"},
  };
  for (const auto& c : cases) {
    const auto name = free_name(c.requested, [&](std::string_view p) { return c.taken.count(std::string(p)) > 0; });
    ASSERT_TRUE(name) << c.requested;
    EXPECT_EQ(*name, c.expected) << c.requested;
  }
  // With no free name to find, the search has to give up and return nothing instead of looping for
  // ever.
  EXPECT_FALSE(free_name("shot.png", [](std::string_view) { return true; })) << "every name taken";
}

TEST(ScreenshotPng, RgbOfTheFramesPixels) {
  // Four RGBA pixels; the alpha of 9 would stand out if it leaked into the PNG.
  std::vector<std::uint8_t> pixels{255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9, 10, 20, 30, 9};
  // One byte less than the 2 * 2 * 4 = 16 that the size calls for.
  EXPECT_EQ(encode_png(std::span(pixels).first(15), 2, 2).error(), "bad frame size");
  // In 32-bit arithmetic this byte count would wrap round to 4, which the 16 bytes given would
  // cover, so the size check must not overflow.
  EXPECT_EQ(encode_png(pixels, 0xFFFFFFFFu, 0xFFFFFFFFu).error(), "bad frame size");
  const auto png = encode_png(pixels, 2, 2);
  ASSERT_TRUE(png) << png.error();
  const auto image = bv_assets::image::decode(*png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->channels, 3);
  EXPECT_EQ(image->pixels, (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}));
}

TEST(ScreenshotSave, WritesUnderAFreeNameLogsAndPrints) {
  bv_base::testing::TempDir tmp("screenshot");
  auto engine = testing::own_engine(tmp / "user");
  ASSERT_TRUE(engine);
  auto& host = engine->host;
  auto* client = client::client_of(host);
  ASSERT_NE(client, nullptr);
  const std::vector<std::uint8_t> pixels(4 * 4 * 4, 200);

  // The save step can be called without a request; an empty request string means there is nothing
  // to do.
  EXPECT_FALSE(save_screenshot(*client, host.fs, host.log, host.sched.now, pixels, 4, 4)) << "no request";
  client->glue.screenshot_request = "screenshots/screenshot_00001.png";
  const auto first = save_screenshot(*client, host.fs, host.log, host.sched.now, pixels, 4, 4);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::filesystem::exists(*first));
  EXPECT_EQ(first->filename(), "screenshot_00001.png");
  // The request is used up by the save; left in place, it would save again at the next call.
  EXPECT_TRUE(client->glue.screenshot_request.empty());
  EXPECT_EQ(host.log.lines().back().second, "Screenshot saved: " + first->string());
  // The player sees the bare file name, while the log line carries the full path.
  EXPECT_EQ(client->state.centre.text, "Screenshot saved: screenshot_00001.png");

  // The same request again: the next number; a shown centre print stays.
  client->state.centre.text = "kept";
  // The flag marks a print as on screen, which is what protects its text from the save message.
  client->state.centre.shown = true;
  client->glue.screenshot_request = "screenshots/screenshot_00001.png";
  const auto second = save_screenshot(*client, host.fs, host.log, host.sched.now, pixels, 4, 4);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "screenshot_00002.png");
  EXPECT_EQ(client->state.centre.text, "kept");

  // A short frame fails with its reason and writes nothing.
  client->glue.screenshot_request = "screenshots/short.png";
  // Ten bytes where a 4 x 4 frame needs 64.
  EXPECT_FALSE(save_screenshot(*client, host.fs, host.log, host.sched.now, std::span(pixels).first(10), 4, 4));
  EXPECT_EQ(host.log.lines().back().second, "screenShot(screenshots/short.png): bad frame size");
  EXPECT_FALSE(host.fs.exists("screenshots/short.png"));
  EXPECT_TRUE(client->glue.screenshot_request.empty()) << "a failed request is not retried";
}

}  // namespace
}  // namespace bv_engine::frame
