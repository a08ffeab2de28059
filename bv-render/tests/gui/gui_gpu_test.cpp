// The overlay renderer and the frame counter: geometry built on the CPU, then drawn under
// Mesa's software rasteriser and read back.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_gui/hud.hpp"
#include "bv_render/fps.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/gui_gpu.hpp"
#include "bv_render/render/upload.hpp"
#include "bv_render/testing/headless.hpp"

namespace {

using namespace bv_render::gui_gpu;
using bv_gui::uifont::GlyphAtlas;
using bv_gui::uifont::TextItem;
using bv_render::gpu::TextureFormat;

constexpr std::array<float, 2> kAtlasSize{1024.0f, 1024.0f};

TextItem text(std::string s, float x, float y, std::array<std::int32_t, 4> clip,
              std::uint32_t fill = 0xFFFFFFFFu) {
  TextItem t;
  t.text = std::move(s);
  t.size = 20.0f;
  t.x = x;
  t.y = y;
  for (int i = 0; i < 4; ++i) t.clip[i] = clip[static_cast<std::size_t>(i)];
  t.fill = fill;
  return t;
}

TEST(GuiFit, ScalesUniformlyAndCentres) {
  struct Case {
    std::uint32_t w, h, ow, oh;
    float scale, ox, oy;
  } cases[] = {
      {800, 600, 800, 600, 1.0f, 0.0f, 0.0f},
      {1600, 1200, 800, 600, 2.0f, 0.0f, 0.0f},
      {1000, 600, 800, 600, 1.0f, 100.0f, 0.0f},  // wider target: bars left and right
      {800, 800, 800, 600, 1.0f, 0.0f, 100.0f},   // taller target: bars above and below
      {640, 480, 0, 0, 480.0f, 320.0f, 240.0f},   // an empty overlay counts as 1 x 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " for " << c.ow << "x" << c.oh);
    const Fit f = fit(c.w, c.h, c.ow, c.oh);
    EXPECT_FLOAT_EQ(f.scale, c.scale);
    EXPECT_FLOAT_EQ(f.offset_x, c.ox);
    EXPECT_FLOAT_EQ(f.offset_y, c.oy);
  }
}

TEST(GuiFrame, RectanglesBecomeClipSpaceQuadsSharingOneDraw) {
  GlyphAtlas atlas;
  Overlay o;
  o.width = 100;
  o.height = 50;
  o.rects = std::vector<OverlayRect>{{0, 0, 50, 25, 0xFF0000FFu}, {50, 25, 50, 25, 0x80FF0000u}};
  Frame f;
  build_frame(atlas, o, 100, 50, false, kAtlasSize, f);
  ASSERT_EQ(f.vertices.size(), 12u);
  // Consecutive quads with one texture and scissor share a draw.
  ASSERT_EQ(f.batches.size(), 1u);
  EXPECT_EQ(f.batches[0], (Batch{TexKey::white, 0, 0, 100, 50, 0, 12}));
  // The first corner of each quad, then the opposite one: y grows downwards in pixels and
  // upwards in clip space.
  const Vertex& a = f.vertices[0];
  EXPECT_FLOAT_EQ(a.pos[0], -1.0f);
  EXPECT_FLOAT_EQ(a.pos[1], 1.0f);
  const Vertex& a2 = f.vertices[2];
  EXPECT_FLOAT_EQ(a2.pos[0], 0.0f);
  EXPECT_FLOAT_EQ(a2.pos[1], 0.0f);
  EXPECT_FLOAT_EQ(a2.uv[0], 1.0f);
  EXPECT_FLOAT_EQ(a2.uv[1], 1.0f);
  // Colours are the bytes over 255, red in the low byte.
  EXPECT_FLOAT_EQ(a.colour[0], 1.0f);
  EXPECT_FLOAT_EQ(a.colour[1], 0.0f);
  EXPECT_FLOAT_EQ(a.colour[3], 1.0f);
  const Vertex& b = f.vertices[6];
  EXPECT_FLOAT_EQ(b.colour[0], 0.0f);
  EXPECT_FLOAT_EQ(b.colour[2], 1.0f);
  EXPECT_FLOAT_EQ(b.colour[3], 128.0f / 255.0f);
}

TEST(GuiFrame, SrgbTargetsGetLinearColoursWithAlphaKept) {
  GlyphAtlas atlas;
  Overlay o;
  o.width = o.height = 10;
  o.rects = std::vector<OverlayRect>{{0, 0, 10, 10, 0x80FF4020u}};
  Frame f;
  build_frame(atlas, o, 10, 10, true, kAtlasSize, f);
  ASSERT_EQ(f.vertices.size(), 6u);
  EXPECT_FLOAT_EQ(f.vertices[0].colour[0], bv_render::srgb_to_linear(0x20 / 255.0f));
  EXPECT_FLOAT_EQ(f.vertices[0].colour[1], bv_render::srgb_to_linear(0x40 / 255.0f));
  EXPECT_FLOAT_EQ(f.vertices[0].colour[2], 1.0f);
  EXPECT_FLOAT_EQ(f.vertices[0].colour[3], 128.0f / 255.0f);
}

TEST(GuiFrame, TextsComeFirstClippedByTheirItemAndScaledWithTheOverlay) {
  GlyphAtlas atlas;
  Overlay o;
  o.width = 200;
  o.height = 100;
  o.texts = {text("Hi", 10, 40, {0, 0, 100, 50}),
             text("gone", 10, 80, {0, 0, 0, 50}),         // an empty clip: dropped
             text("off", 10, 80, {300, 0, 50, 50})};      // a clip beyond the target: dropped
  o.rects = std::vector<OverlayRect>{{0, 0, 10, 10, 0xFFFFFFFFu}};
  Frame f;
  // A 400 x 400 target: scale 2, centred with 100 pixels above and below.
  build_frame(atlas, o, 400, 400, false, kAtlasSize, f);
  ASSERT_EQ(f.batches.size(), 2u);
  EXPECT_EQ(f.batches[0].key, TexKey::atlas);
  EXPECT_EQ(f.batches[0].x, 0u);
  EXPECT_EQ(f.batches[0].y, 100u);
  EXPECT_EQ(f.batches[0].w, 200u);
  EXPECT_EQ(f.batches[0].h, 100u);
  EXPECT_EQ(f.batches[0].end - f.batches[0].first, 12u);  // two glyphs
  EXPECT_EQ(f.batches[1], (Batch{TexKey::white, 0, 100, 400, 200, 12, 18}));
  // The glyphs sample the atlas inside it.
  for (std::uint32_t i = 0; i < 12; ++i) {
    EXPECT_GE(f.vertices[i].uv[0], 0.0f);
    EXPECT_LE(f.vertices[i].uv[0], 1.0f);
  }
}

// ---- On the GPU -------------------------------------------------------------------------------

struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
  // Pixels that differ from the background inside [x0, x1) x [y0, y1).
  int changed(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
              std::array<std::uint8_t, 4> background) const {
    int n = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) n += at(x, y) != background;
    }
    return n;
  }
};

class GuiGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    auto g = bv_render::testing::headless_gpu();
    ASSERT_TRUE(g) << g.error();
    gpu_ = std::move(*g);
  }

  std::optional<GuiRenderer> renderer(TextureFormat format) {
    auto r = GuiRenderer::create(*gpu_.device, format);
    EXPECT_TRUE(r) << r.error();
    if (!r) return std::nullopt;
    return std::move(*r);
  }

  Picture draw(GuiRenderer& gui, const Overlay& o, std::uint32_t w, std::uint32_t h,
               TextureFormat format, bv_render::gpu::ClearColor clear) {
    auto& device = *gpu_.device;
    auto target = bv_render::gpu::render_target(device, "overlay", w, h, format);
    EXPECT_TRUE(target) << target.error();
    if (!target) return {};
    { auto pass = device.begin_render_pass(*target, clear); }
    auto done = gui.render(device, *target, o);
    EXPECT_TRUE(done) << done.error();
    auto bytes = bv_render::gpu::read_rgba(device, *target, w, h);
    EXPECT_TRUE(bytes) << bytes.error();
    return {w, h, bytes ? *bytes : std::vector<std::uint8_t>{}};
  }

  bv_render::gpu::Gpu gpu_;
};

TEST_F(GuiGpu, RectanglesBlendSourceOverWhereThePixelsSay) {
  for (TextureFormat format : {TextureFormat::rgba8_unorm, TextureFormat::bgra8_unorm,
                               TextureFormat::rgba8_unorm_srgb}) {
    SCOPED_TRACE(static_cast<int>(format));
    auto gui = renderer(format);
    ASSERT_TRUE(gui);
    Overlay o;
    o.width = 16;
    o.height = 8;
    o.rects = std::vector<OverlayRect>{{0, 0, 8, 8, 0xFF3C6EC8u},   // opaque (200, 110, 60)
                                       {8, 4, 8, 4, 0x80FFFFFFu}};  // white at half alpha
    const Picture p = draw(*gui, o, 16, 8, format, {0, 0, 0, 1});
    ASSERT_EQ(p.rgba.size(), 16u * 8 * 4);
    // Opaque colours reach the bytes unchanged, also through an sRGB target's encoding.
    for (std::uint32_t y = 0; y < 8; ++y) {
      for (std::uint32_t x = 0; x < 8; ++x) {
        const auto c = p.at(x, y);
        EXPECT_NEAR(c[0], 200, 1);
        EXPECT_NEAR(c[1], 110, 1);
        EXPECT_NEAR(c[2], 60, 1);
        EXPECT_EQ(c[3], 255);
      }
    }
    // Row 0 is the top: the translucent rectangle covers only the lower half of the right side.
    EXPECT_EQ(p.at(12, 1), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    const auto half = p.at(12, 6);
    const int want = format == TextureFormat::rgba8_unorm_srgb ? 188 : 128;  // 50 % in light
    EXPECT_NEAR(half[0], want, 2);
    EXPECT_EQ(half[0], half[2]);
  }
}

TEST_F(GuiGpu, TextDrawsInsideItsClipAndTheAtlasIsUploadedOnlyWhenItChanged) {
  auto gui = renderer(TextureFormat::rgba8_unorm);
  ASSERT_TRUE(gui);
  const std::uint64_t first_uploads = gui->atlas_uploads();
  Overlay o;
  o.width = 128;
  o.height = 64;
  // The same text twice; the second is clipped to its left half.
  o.texts = {text("HH", 8, 28, {0, 0, 128, 32}), text("HH", 8, 60, {0, 32, 20, 32})};
  const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
  const Picture p = draw(*gui, o, 128, 64, TextureFormat::rgba8_unorm, {0, 0, 0, 1});
  ASSERT_FALSE(p.rgba.empty());
  EXPECT_EQ(gui->atlas_uploads(), first_uploads + 1);
  EXPECT_EQ(gui->uploaded(), gui->atlas().generation);
  EXPECT_GT(p.changed(0, 0, 128, 32, black), 40);
  EXPECT_GT(p.changed(0, 32, 20, 64, black), 10);
  EXPECT_EQ(p.changed(20, 32, 128, 64, black), 0);
  // White glyph bodies: their cores are white.
  bool white = false;
  for (std::uint32_t y = 0; y < 32 && !white; ++y) {
    for (std::uint32_t x = 0; x < 128 && !white; ++x) white = p.at(x, y)[0] == 255;
  }
  EXPECT_TRUE(white);

  // The same texts again add no glyphs: no upload.
  const Picture again = draw(*gui, o, 128, 64, TextureFormat::rgba8_unorm, {0, 0, 0, 1});
  EXPECT_EQ(gui->atlas_uploads(), first_uploads + 1);
  EXPECT_EQ(again.rgba, p.rgba);
}

// The frame counter in the top-right corner, on a dark plate: over black only that corner
// changes; over a pale sky the box around its text is dark, its glyphs stay bright, and the
// plate covers only that box.
TEST_F(GuiGpu, TheFrameCounterDrawsOnADarkPlateInTheTopRightCorner) {
  auto gui = renderer(TextureFormat::rgba8_unorm);
  ASSERT_TRUE(gui);
  bv_render::fps::FpsCounter counter;
  auto& device = *gpu_.device;
  auto target = bv_render::gpu::render_target(device, "frame", 960, 720, TextureFormat::rgba8_unorm);
  ASSERT_TRUE(target) << target.error();
  const auto over = [&](bv_render::gpu::ClearColor sky) {
    { auto pass = device.begin_render_pass(*target, sky); }
    auto done = counter.draw(*gui, device, *target, 1.0f);
    EXPECT_TRUE(done) << done.error();
    auto bytes = bv_render::gpu::read_rgba(device, *target, 960, 720);
    EXPECT_TRUE(bytes) << bytes.error();
    return Picture{960, 720, bytes ? *bytes : std::vector<std::uint8_t>(960 * 720 * 4)};
  };
  const Picture p = over({0, 0, 0, 1});
  const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
  EXPECT_GT(p.changed(790, 0, 960, 40, black), 20);
  EXPECT_EQ(p.changed(0, 0, 780, 720, black), 0);
  EXPECT_EQ(p.changed(0, 40, 960, 720, black), 0);

  const Picture pale = over({0.9f, 0.9f, 0.9f, 1.0f});
  const auto& box = counter.backing();
  ASSERT_GT(box.w, 20u);
  ASSERT_GT(box.h, 8u);
  double sum = 0.0;
  int bright = 0;
  for (std::uint32_t y = box.y; y < box.y + box.h; ++y) {
    for (std::uint32_t x = box.x; x < box.x + box.w; ++x) {
      sum += pale.at(x, y)[0];
      bright += pale.at(x, y)[0] >= 200;
    }
  }
  EXPECT_LT(sum / (box.w * box.h), 150.0) << "the text's box is dark";
  EXPECT_GT(bright, 10) << "the glyphs are bright on it";
  const std::array<std::uint8_t, 4> sky = pale.at(0, 700);
  EXPECT_EQ(pale.changed(0, 0, box.x, 720, sky), 0);
  EXPECT_EQ(pale.changed(0, box.y + box.h, 960, 720, sky), 0);
}

// Successive overlays of a frame (the aim mark, the counter's plate and its text) each write a
// vertex buffer of their own, so none overwrites vertices a pass queued before it still draws
// from; the buffers are taken in turn, so later frames make no more of them.
TEST(GuiRecording, SuccessiveOverlaysWriteVertexBuffersOfTheirOwn) {
  auto device = bv_render::gpu::Device::recording_device();
  auto gui = GuiRenderer::create(*device, TextureFormat::rgba8_unorm);
  ASSERT_TRUE(gui) << gui.error();
  auto target = bv_render::gpu::render_target(*device, "frame", 64, 32, TextureFormat::rgba8_unorm);
  ASSERT_TRUE(target) << target.error();
  Overlay o;
  o.width = 64;
  o.height = 32;
  o.rects = std::vector<OverlayRect>{{0, 0, 8, 8, 0xFF000000u}};
  const auto& rec = *device->recording();
  const auto made = [&] { return rec.matching("create_buffer \"gui vertices\"").size(); };
  for (std::size_t call = 1; call <= 6; ++call) {
    ASSERT_TRUE(gui->render(*device, *target, o));
    EXPECT_EQ(made(), std::min<std::size_t>(call, 4)) << "after call " << call;
  }
}

// ---- The frame counter's numbers ---------------------------------------------------------------

using Clock = bv_render::fps::FpsCounter::Clock;
using std::chrono::milliseconds;

TEST(FpsCounter, MeasuresOverHalfSecondWindows) {
  bv_render::fps::FpsCounter c;
  EXPECT_EQ(c.text(), "-- fps");
  const Clock::time_point t0{};
  c.frame(t0);  // the first frame only starts the clock
  // 24 frames of 20 ms: 480 ms, not yet measured.
  for (int i = 1; i <= 24; ++i) c.frame(t0 + milliseconds(20 * i));
  EXPECT_EQ(c.fps(), 0.0);
  EXPECT_EQ(c.text(), "-- fps");
  c.frame(t0 + milliseconds(500));  // the 25th reaches 500 ms
  EXPECT_DOUBLE_EQ(c.ms_per_frame(), 20.0);
  EXPECT_DOUBLE_EQ(c.fps(), 50.0);
  EXPECT_EQ(c.text(), "50 fps \u00b7 20.0 ms");
  // The window starts again: one slow frame of 600 ms is measured alone.
  c.frame(t0 + milliseconds(1100));
  EXPECT_DOUBLE_EQ(c.ms_per_frame(), 600.0);
  EXPECT_EQ(c.text(), "2 fps \u00b7 600.0 ms");
  // Frames at one instant count with no time, never dividing by zero.
  bv_render::fps::FpsCounter z;
  z.frame(t0);
  for (int i = 0; i < 3; ++i) z.frame(t0);
  EXPECT_EQ(z.fps(), 0.0);
}

TEST(FpsCounter, PlacesItsTextWithTheHudScale) {
  struct Case {
    std::uint32_t width, height;
    float hud;
    float size, y;
  } cases[] = {
      {960, 720, 1.0f, 9.0f, 25.0f},    // p = 1: size round(8.7), y round(15.5 + 9)
      {1920, 1080, 1.0f, 13.0f, 37.0f}, // p = 1.5: size round(13.05), y round(23.5 + 13)
      {320, 200, 1.0f, 8.0f, 14.0f},    // p = 0.5: size at least 8
      {960, 720, 1.5f, 13.0f, 37.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at " << c.hud);
    bv_render::fps::FpsCounter counter;
    const TextItem& item = counter.place(c.width, c.height, c.hud);
    const float p = bv_gui::hud::scaled_pixels_per_point(static_cast<float>(c.width),
                                                         static_cast<float>(c.height), c.hud);
    EXPECT_EQ(item.text, "-- fps");
    EXPECT_FLOAT_EQ(item.size, c.size);
    EXPECT_FLOAT_EQ(item.y, c.y);
    const float w = static_cast<float>(c.width);
    const float tw = bv_gui::uifont::text_width(item.text, item.size, true);
    EXPECT_FLOAT_EQ(item.x, std::round(std::max(w - std::round(18 * p) - tw, w - 170 * p)));
    EXPECT_TRUE(item.bold);
    EXPECT_EQ(item.clip[0], 0);
    EXPECT_EQ(item.clip[2], static_cast<std::int32_t>(c.width));
    EXPECT_EQ(item.clip[3], static_cast<std::int32_t>(c.height));
    EXPECT_EQ(item.fill, 0xEBE1F0F0u);
    EXPECT_EQ(item.outline, 0x96000000u);
  }
}

}  // namespace
