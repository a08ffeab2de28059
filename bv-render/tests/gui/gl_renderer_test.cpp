// The GUI renderer under Mesa's software rasteriser: premultiplied colours reach the target
// unchanged, anti-aliased edges carry no halo, clip rectangles and pictures land where the
// points say.
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "bv_gui/context.hpp"
#include "bv_gui/gl_renderer.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/testing/headless.hpp"

namespace {

using namespace bv_gui;
using bv_render::gpu::TextureFormat;

// Runs GUI code through the whole drawing path and compares pixels. The fixture's `draw` has the
// context turn a callback into a FullOutput, and `paint` has the renderer draw that into a new
// offscreen target, whose bytes come back as a Picture. The tests then compare pixels with values
// worked out by hand. Device, renderer and context live for one test, so a texture loaded in one
// draw can be used or patched in the next.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  Color32 at(std::uint32_t x, std::uint32_t y) const {
    // Rows are packed with four bytes a pixel: in a picture 8 wide, (3, 1) starts at byte (8 + 3)
    // * 4 = 44. The index is not checked, so `rgba` must hold the whole picture.
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

class GuiRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto g = bv_render::testing::headless_gpu();
    // A fatal failure here skips the test body, but TearDown still runs, perhaps with no device
    // and no renderer.
    ASSERT_TRUE(g) << g.error();
    gpu_ = std::move(*g);
    // `create` is given no device: it works on whichever GL context is current, so this must come
    // first.
    gpu_.device->make_current();
    auto r = GlRenderer::create();
    ASSERT_TRUE(r) << r.error();
    renderer_.emplace(std::move(*r));
  }
  void TearDown() override {
    // The renderer is destroyed here, with its context current, rather than later with the
    // fixture's members.
    if (gpu_.device) gpu_.device->make_current();
    renderer_.reset();
  }

  // One pass of `ui` on a screen of width x height pixels, drawn over `clear`.
  Picture draw(std::uint32_t width, std::uint32_t height, float ppp,
               const std::function<void(Context&)>& ui,
               TextureFormat format = TextureFormat::rgba8_unorm,
               bv_render::gpu::ClearColor clear = {0, 0, 0, 0}) {
    RawInput in;
    // The GUI lays out in points: 48 pixels at 2 pixels per point are a screen 24 points wide.
    in.screen_rect = Rect{{0, 0}, {width / ppp, height / ppp}};
    in.pixels_per_point = ppp;
    const FullOutput out = ctx_.run(in, ui);
    return paint(out, width, height, format, clear);
  }

  Picture paint(const FullOutput& out, std::uint32_t width, std::uint32_t height,
                TextureFormat format = TextureFormat::rgba8_unorm,
                bv_render::gpu::ClearColor clear = {0, 0, 0, 0}) {
    auto& device = *gpu_.device;
    auto target = bv_render::gpu::render_target(device, "gui", width, height, format);
    // Fatal assertions need a function returning void, so failures are recorded with EXPECT and
    // the caller gets an empty picture. That is why tests check `rgba.size()` before they index
    // it.
    EXPECT_TRUE(target) << target.error();
    if (!target) return {};
    {
      // The enclosing block ends the pass before the pixels are read back.
      auto pass = device.begin_render_pass(*target, clear);
      EXPECT_TRUE(pass) << pass.error();
      auto painted = renderer_->paint_output(out, width, height);
      EXPECT_TRUE(painted) << painted.error();
    }
    auto bytes = bv_render::gpu::read_rgba(device, *target, width, height);
    EXPECT_TRUE(bytes) << bytes.error();
    return {width, height, bytes ? *bytes : std::vector<std::uint8_t>{}};
  }

  // Declared first, so destroyed last, after the members that may depend on it.
  bv_render::gpu::Gpu gpu_;
  std::optional<GlRenderer> renderer_;
  Context ctx_;
};

TEST_F(GuiRenderer, PremultipliedColoursReachTheTargetUnchanged) {
  // The channels are already multiplied by alpha: {40, 20, 10, 51} is (200, 100, 50) at 51/255 =
  // 0.2. Over a clear of all zeros, blending adds nothing, so the bytes can be compared exactly.
  const Color32 colours[] = {{200, 100, 50, 255}, {40, 20, 10, 51}, {128, 128, 128, 128},
                             {0, 0, 0, 160},      {1, 2, 3, 4},     {255, 255, 255, 255}};
  // sRGB targets too: the GUI writes its bytes, it does not encode them again.
  for (TextureFormat format :
       {TextureFormat::rgba8_unorm, TextureFormat::rgba8_unorm_srgb, TextureFormat::bgra8_unorm}) {
    const Picture p = draw(48, 8, 1.0f, [&](Context& c) {
      Painter painter = c.layer_painter(LayerId::background());
      for (int i = 0; i < 6; ++i) {
        // The edges lie on whole pixels, so smoothing has nothing to soften: bar 2 fills columns
        // 16 to 23 completely.
        painter.rect_filled({{8.0f * i, 0}, {8.0f * i + 8, 8}}, 0, colours[i]);
      }
    }, format);
    ASSERT_EQ(p.rgba.size(), 48u * 8 * 4);
    for (std::uint32_t i = 0; i < 6; ++i) {
      for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 8 * i; x < 8 * i + 8; ++x) {
          ASSERT_EQ(p.at(x, y), colours[i]) << "format " << int(format) << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(GuiRenderer, TranslucentShapesBlendAsPremultipliedOver) {
  const Color32 under{20, 120, 220, 255}, over{100, 0, 50, 128};
  const Picture p = draw(4, 4, 1.0f, [&](Context& c) {
    Painter painter = c.layer_painter(LayerId::background());
    painter.rect_filled({{0, 0}, {4, 4}}, 0, under);
    painter.rect_filled({{0, 0}, {4, 4}}, 0, over);
  });
  // over + under x (1 - 128/255)
  const Color32 got = p.at(2, 2);
  // Red comes to 100 + 9.96, about 110. Multiplying `over` by its alpha a second time would give
  // about 60 instead.
  EXPECT_NEAR(got.r, 100 + 20 * 127 / 255.0, 1.0);
  EXPECT_NEAR(got.g, 0 + 120 * 127 / 255.0, 1.0);
  EXPECT_NEAR(got.b, 50 + 220 * 127 / 255.0, 1.0);
  // Alpha follows the same formula and comes out whole: 128 + 255 * 127/255 = 255.
  EXPECT_EQ(got.a, 255);
}

TEST_F(GuiRenderer, AntiAliasedEdgesHaveNoHalo) {
  struct Case {
    const char* what;
    Color32 color;
    float ppp;
    std::function<void(Painter&, Color32)> paint;
    double area_points;  // covered area in points
  };
  const double pi = std::numbers::pi;
  // Fractional coordinates make the edges cross pixels at many offsets. The line's area is width
  // times length, 3 * 46.2 = 138.6, so its ends must be flush, without caps.
  const Case cases[] = {
      {"orange disc", {200, 100, 50, 255}, 1.0f,
       [](Painter& p, Color32 c) { p.circle_filled({20.4f, 20.7f}, 10.3f, c); }, pi * 10.3 * 10.3},
      {"white disc at 2 px per point", {255, 255, 255, 255}, 2.0f,
       [](Painter& p, Color32 c) { p.circle_filled({12.2f, 11.9f}, 6.1f, c); }, pi * 6.1 * 6.1},
      {"translucent octagon", {60, 90, 30, 160}, 1.0f,
       [](Painter& p, Color32 c) {
         // A square of side 33.1 with its corners cut: each cut is a triangle with legs of 6.2,
         // and four of them make 2 * 6.2 * 6.2.
         p.convex_polygon({{9.5f, 3.3f}, {30.2f, 3.3f}, {36.4f, 9.5f}, {36.4f, 30.2f},
                           {30.2f, 36.4f}, {9.5f, 36.4f}, {3.3f, 30.2f}, {3.3f, 9.5f}},
                          c, {});
       },
       33.1 * 33.1 - 2 * 6.2 * 6.2},
      {"slanted thick line", {10, 200, 120, 255}, 1.0f,
       [](Painter& p, Color32 c) { p.line_segment({5.3f, 8.1f}, {40.6f, 37.9f}, {3.0f, c}); },
       3.0 * std::hypot(35.3, 29.8)},
  };
  for (const Case& c : cases) {
    const Picture p = draw(48, 48, c.ppp, [&](Context& ctx) {
      Painter painter = ctx.layer_painter(LayerId::background());
      c.paint(painter, c.color);
    });
    ASSERT_EQ(p.rgba.size(), 48u * 48 * 4) << c.what;
    int partial = 0;
    double coverage = 0.0;
    for (std::uint32_t y = 0; y < 48; ++y) {
      for (std::uint32_t x = 0; x < 48; ++x) {
        const Color32 px = p.at(x, y);
        // Coverage is recovered from alpha alone and then predicts the other channels. A
        // half-covered pixel of the orange disc has alpha near 128, so its colour must be near
        // (100, 50, 25).
        const double k = px.a / double(c.color.a);
        // Every pixel is the colour scaled by its coverage: nothing lighter, darker or tinted.
        ASSERT_NEAR(px.r, c.color.r * k, 2.0) << c.what << " at " << x << "," << y;
        ASSERT_NEAR(px.g, c.color.g * k, 2.0) << c.what << " at " << x << "," << y;
        ASSERT_NEAR(px.b, c.color.b * k, 2.0) << c.what << " at " << x << "," << y;
        // Overlapping triangles would blend twice and show here: 160 over 160 gives about 220.
        ASSERT_LE(px.a, c.color.a) << c.what << " at " << x << "," << y;
        if (px.a > 0 && px.a < c.color.a) ++partial;
        coverage += k;
      }
    }
    EXPECT_GT(partial, 20) << c.what << ": the edge is smoothed";
    // Area grows with the square of the scale: the white disc covers 116.9 square points, or 467.6
    // pixels at 2 pixels per point. The 2 % margin is tight enough to catch a displaced edge: half
    // a pixel outwards adds about 33 to the orange disc's 333.
    const double area_px = c.area_points * c.ppp * c.ppp;
    EXPECT_NEAR(coverage, area_px, area_px * 0.02) << c.what;
  }
}

TEST_F(GuiRenderer, ClipRectanglesCutInPhysicalPixels) {
  for (float ppp : {1.0f, 2.0f}) {
    // The clip is (10, 10) to (20, 30) in pixels whatever the scale; the target is taller than
    // the clip is low, so a picture upside down would show.
    const Rect clip{{10 / ppp, 10 / ppp}, {20 / ppp, 30 / ppp}};
    const Picture p = draw(40, 48, ppp, [&](Context& c) {
      // The fill covers the whole screen, so the clip alone decides which pixels turn white.
      c.layer_painter(LayerId::background()).with_clip_rect(clip).rect_filled(c.screen_rect(), 0, kWhite);
    });
    ASSERT_EQ(p.rgba.size(), 40u * 48 * 4);
    for (std::uint32_t y = 0; y < 48; ++y) {
      for (std::uint32_t x = 0; x < 40; ++x) {
        const bool inside = x >= 10 && x < 20 && y >= 10 && y < 30;
        ASSERT_EQ(p.at(x, y), inside ? kWhite : kTransparent) << x << "," << y << " at " << ppp;
      }
    }
  }
}

TEST_F(GuiRenderer, WithTheDefaultClipOriginTheTopIsTheLastRow) {
  // A window's framebuffer keeps its top row last; a renderer in such a context still puts
  // point y = 0 at the top.
  const Picture upper = draw(8, 8, 1.0f, [](Context& c) {
    c.layer_painter(LayerId::background()).with_clip_rect({{0, 0}, {8, 2}}).rect_filled({{0, 0}, {8, 3}}, 0, kWhite);
  });
  // Only the origin changes; the depth range stays the same. `draw` passes nothing about it, so
  // the renderer has to follow the context's state.
  glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  // The fill is one row taller than the clip, so shape and clip must both flip. With only the
  // shape flipped, it would cover rows 5 to 7 and the clip rows 0 and 1, leaving nothing.
  const Picture lower = draw(8, 8, 1.0f, [](Context& c) {
    c.layer_painter(LayerId::background()).with_clip_rect({{0, 0}, {8, 2}}).rect_filled({{0, 0}, {8, 3}}, 0, kWhite);
  });
  // The setting belongs to the context and would otherwise affect later draws.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  for (std::uint32_t y = 0; y < 8; ++y) {
    EXPECT_EQ(upper.at(3, y), y < 2 ? kWhite : kTransparent) << y;
    EXPECT_EQ(lower.at(3, y), y >= 6 ? kWhite : kTransparent) << y;
  }
}

TEST_F(GuiRenderer, ImagesShowTheirTexelsTintedAndUpdated) {
  const Color32 texels[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 128, 128}, {40, 40, 40, 255}};
  // Kept outside the callback so that both draws share one texture and the test can patch it
  // between them.
  std::optional<TextureHandle> texture;
  const TextureOptions nearest{TextureFilter::nearest, TextureFilter::nearest, TextureWrap::clamp_to_edge};
  auto ui = [&](Context& c) {
    if (!texture) texture = c.load_texture("checker", ColorImage{2, 2, {texels, texels + 4}}, nearest);
    Painter painter = c.layer_painter(LayerId::background());
    painter.image(texture->id(), {{0, 0}, {4, 4}}, {{0, 0}, {1, 1}}, kWhite);
    painter.image(texture->id(), {{4, 0}, {8, 4}}, {{0, 0}, {1, 1}}, Color32::from_white_alpha(128));
  };
  Picture p = draw(8, 4, 1.0f, ui);
  ASSERT_EQ(p.rgba.size(), 8u * 4 * 4);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      // Each texel covers 2 x 2 pixels: pixel (3, 1) shows texel 0 * 2 + 1 = 1, the green one.
      const Color32 t = texels[(y / 2) * 2 + x / 2];
      EXPECT_EQ(p.at(x, y), t) << x << "," << y;
      const Color32 half = p.at(x + 4, y);
      // The tint multiplies every channel, alpha included: the texel with alpha 128 ends near 128
      // * 128 / 255 = 64.
      EXPECT_NEAR(half.r, t.r * 128 / 255.0, 1.0) << x << "," << y;
      EXPECT_NEAR(half.a, t.a * 128 / 255.0, 1.0) << x << "," << y;
    }
  }
  // Texel (1, 1) covers pixels 2 and 3 both ways, so (3, 3) must change while (0, 0) shows that
  // the rest of the texture survives.
  ASSERT_TRUE(texture->set_partial({1, 1}, ColorImage::filled(1, 1, kWhite)));
  p = draw(8, 4, 1.0f, ui);
  EXPECT_EQ(p.at(3, 3), kWhite) << "the updated texel";
  EXPECT_EQ(p.at(0, 0), texels[0]);
}

TEST_F(GuiRenderer, ShowsTexturesOfTheCallersOwn) {
  // A picture the renderer did not make (a render target of the tank preview) drawn in the GUI.
  auto& device = *gpu_.device;
  auto own = device.create_texture({.label = "preview", .width = 2, .height = 1});
  ASSERT_TRUE(own) << own.error();
  const std::vector<std::uint8_t> texels{255, 0, 0, 255, 0, 0, 255, 255};
  ASSERT_TRUE(device.write_texture(*own, 0, 0, texels));
  const TextureId id = renderer_->register_native_texture(own->gl_name());
  EXPECT_EQ(id.kind, TextureId::Kind::user);
  const Picture p = draw(8, 2, 1.0f, [&](Context& c) {
    // The texel centres only, so linear filtering returns the texels themselves.
    c.layer_painter(LayerId::background()).image(id, {{0, 0}, {8, 2}}, {{0.25f, 0.5f}, {0.25f, 0.5f}}, kWhite);
  });
  ASSERT_EQ(p.rgba.size(), 8u * 2 * 4);
  EXPECT_EQ(p.at(4, 1), Color32::from_rgb(255, 0, 0));
  renderer_->free_native_texture(id);
  EXPECT_FALSE(renderer_->has_texture(id));
  EXPECT_TRUE(glIsTexture(own->gl_name())) << "the caller's texture is not deleted";
}

TEST_F(GuiRenderer, BadDeltasAndUnknownTexturesAreSkipped) {
  // Built by hand, because the context is not asked to produce such output.
  FullOutput out;
  out.pixels_per_point = 1.0f;
  const TextureId unknown{TextureId::Kind::managed, 999};
  // Claims 2 x 2 pixels but carries none, so the texture is never made.
  out.textures_delta.set.push_back({unknown, ImageDelta{ColorImage{2, 2, {}}, {}, std::nullopt}});
  // A position makes this a patch, and there is no texture for it to go into.
  out.textures_delta.set.push_back({unknown, ImageDelta{ColorImage::filled(1, 1, kWhite), {}, std::array<std::size_t, 2>{0, 0}}});
  Mesh m;
  m.texture = unknown;
  m.add_rect_with_uv({{0, 0}, {4, 4}}, {{0, 0}, {1, 1}}, kWhite);
  out.shapes.push_back({Rect::everything(), m});
  // Queued after the bad mesh, to show that painting carries on past it.
  out.shapes.push_back({Rect::everything(), RectShape{{{0, 0}, {1, 1}}, 0, kWhite, {}}});
  auto& device = *gpu_.device;
  auto target = bv_render::gpu::render_target(device, "gui", 4, 4, TextureFormat::rgba8_unorm);
  ASSERT_TRUE(target) << target.error();
  {
    auto pass = device.begin_render_pass(*target, bv_render::gpu::ClearColor{0, 0, 0, 0});
    ASSERT_TRUE(pass) << pass.error();
    auto painted = renderer_->paint_output(out, 4, 4);
    // The call reports failure though it has drawn what it could, and its one message must name
    // both problems. `paint` expects success, so it cannot be used here.
    ASSERT_FALSE(painted);
    EXPECT_NE(painted.error().find("pixel count"), std::string::npos) << painted.error();
    EXPECT_NE(painted.error().find("does not exist"), std::string::npos) << painted.error();
  }
  auto bytes = bv_render::gpu::read_rgba(device, *target, 4, 4);
  ASSERT_TRUE(bytes) << bytes.error();
  const Picture p{4, 4, *bytes};
  EXPECT_EQ(p.at(0, 0), kWhite) << "the drawable shape is drawn";
  EXPECT_EQ(p.at(3, 3), kTransparent) << "the mesh on an unknown texture is not";
}

}  // namespace
