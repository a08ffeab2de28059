// The terrain bake: which storage texels a moving window bakes, how many levels a visible
// distance needs, and under Mesa that the ground drawn through the bake is the ground the
// per-pixel blend draws, from near and far, after small moves, across level hand-overs and
// after a jump.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "bv_render/render/renderer.hpp"
#include "bv_render/render/terrain.hpp"
#include "bv_render/testing/headless.hpp"
#include "bv_render/testing/scene_view.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace render = bv_render::render;
namespace scene = bv_render::scene;
namespace terrain = bv_render::render::terrain;
using terrain::kBakeSide;

// ---- Windows ----

// Every storage texel the rectangles cover, counted; a texel outside storage fails the test.
std::vector<std::uint8_t> covered(const std::vector<terrain::TexelRect>& rects) {
  std::vector<std::uint8_t> hits(static_cast<std::size_t>(kBakeSide * kBakeSide), 0);
  for (const auto& r : rects) {
    EXPECT_TRUE(0 <= r.x0 && r.x0 < r.x1 && r.x1 <= kBakeSide && 0 <= r.y0 && r.y0 < r.y1 && r.y1 <= kBakeSide)
        << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
    for (std::int64_t y = std::max<std::int64_t>(r.y0, 0); y < std::min(r.y1, kBakeSide); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(r.x0, 0); x < std::min(r.x1, kBakeSide); ++x) {
        ++hits[static_cast<std::size_t>(y * kBakeSide + x)];
      }
    }
  }
  return hits;
}

std::int64_t wrapped(std::int64_t v) { return ((v % kBakeSide) + kBakeSide) % kBakeSide; }

// Each storage texel is baked once when the world texel it holds in the new window lay outside
// the old one, and never otherwise.
TEST(TerrainBakeWindows, AMovedWindowBakesExactlyTheTexelsItNewlyCovers) {
  struct Case {
    terrain::BakeWindow old, now;
  };
  const Case cases[] = {
      {{0, 0}, {16, 0}},          {{0, 0}, {0, -32}},          {{-512, -512}, {-496, -480}},
      {{100, 200}, {52, 248}},    {{1000, -3000}, {1016, -3016}}, {{-5, 7}, {-5 - 1000, 7 + 1000}},
      {{-2040, 3}, {-1020, 3}},   {{0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    const auto hits = covered(terrain::bake_rects(c.old, c.now));
    std::size_t wrong = 0;
    for (std::int64_t y = c.now[1]; y < c.now[1] + kBakeSide; ++y) {
      for (std::int64_t x = c.now[0]; x < c.now[0] + kBakeSide; ++x) {
        const bool kept = x >= c.old[0] && x < c.old[0] + kBakeSide && y >= c.old[1] && y < c.old[1] + kBakeSide;
        wrong += hits[static_cast<std::size_t>(wrapped(y) * kBakeSide + wrapped(x))] != (kept ? 0 : 1);
      }
    }
    EXPECT_EQ(wrong, 0u) << c.old[0] << "," << c.old[1] << " -> " << c.now[0] << "," << c.now[1];
  }
  // Nothing held, or a move of a whole side or more: the whole level, once.
  const terrain::TexelRect whole{0, 0, kBakeSide, kBakeSide};
  EXPECT_EQ(terrain::bake_rects(std::nullopt, {-77, 5}), std::vector<terrain::TexelRect>{whole});
  EXPECT_EQ(terrain::bake_rects(terrain::BakeWindow{0, 0}, {kBakeSide, 0}), std::vector<terrain::TexelRect>{whole});
  EXPECT_EQ(terrain::bake_rects(terrain::BakeWindow{0, 0}, {3, -kBakeSide - 16}), std::vector<terrain::TexelRect>{whole});
}

TEST(TerrainBakeWindows, AWindowIsCentredOnTheCameraInStepsAndTheLevelsReachTheVisibleDistance) {
  // A camera far beyond any terrain, or at no place at all, still gets a window to move from.
  for (const double x : {1e300, -1e300}) {
    EXPECT_EQ(terrain::bake_rects(terrain::bake_window(x, x), terrain::bake_window(-x, 0.0)).size(), 1u) << x;
  }
  EXPECT_EQ(terrain::bake_window(NAN, NAN), terrain::bake_window(0.0, 0.0));
  for (const double x : {0.0, 7.9, 8.1, -8.1, 1e6 + 3.0, -12345.6}) {
    const auto w = terrain::bake_window(x, -x);
    for (const auto& [lo, at] : {std::pair{w[0], x}, std::pair{w[1], -x}}) {
      EXPECT_EQ(lo % terrain::kBakeStep, 0) << x;
      EXPECT_LE(std::abs(static_cast<double>(lo + kBakeSide / 2) - at), terrain::kBakeStep / 2.0) << x;
    }
  }
  // Level 0 of 1/16 m texels reaches about 31 m, each further level twice as far.
  const float texel = 1.0f / 16.0f;
  EXPECT_EQ(terrain::bake_levels(0.0f, texel), 1u);
  EXPECT_EQ(terrain::bake_levels(31.0f, texel), 1u);
  EXPECT_EQ(terrain::bake_levels(33.0f, texel), 2u);
  EXPECT_EQ(terrain::bake_levels(1000.0f, texel), 6u);
  EXPECT_EQ(terrain::bake_levels(3900.0f, texel), 8u);
  EXPECT_EQ(terrain::bake_levels(60000.0f, texel), 12u);
  // Beyond what the most levels reach, or no distance at all: no bake.
  EXPECT_EQ(terrain::bake_levels(70000.0f, texel), 0u);
  EXPECT_EQ(terrain::bake_levels(NAN, texel), 0u);
}

// ---- Pictures ----

constexpr std::uint32_t kSize = 96;

gpu::Device& bake_device() {
  static auto g = bv_render::testing::headless_gpu();
  if (!g) ADD_FAILURE() << g.error();
  return *g->device;
}

// A 512 x 512 material of fine detail: stripes of two colours of `period` texels crossed by a
// checker of 4 texels, so that its mip levels differ from one another.
scene::Image striped(std::array<std::uint8_t, 3> a, std::array<std::uint8_t, 3> b, std::uint32_t period) {
  scene::Image image(512 * 512 * 4);
  for (std::uint32_t y = 0; y < 512; ++y) {
    for (std::uint32_t x = 0; x < 512; ++x) {
      const bool first = ((x / period) % 2 == 0) != (((x / 4) + (y / 4)) % 2 == 0 && (y / 64) % 2 == 0);
      const auto& c = first ? a : b;
      std::memcpy(&image[(std::size_t{y} * 512 + x) * 4], c.data(), 3);
      image[(std::size_t{y} * 512 + x) * 4 + 3] = 255;
    }
  }
  return image;
}

// 64 x 64 squares of 5 m around the origin, gently rolling, five materials whose weights
// change from grid point to grid point, a macro map whose factors reach about 4 (beyond what an
// 8-bit texel holds) and a lightmap of sunlit slopes and hard-edged shadows. Its weights repeat every 320 m, no multiple of a level's side, so a
// level that holds the wrong place's texels shows other ground.
scene::Scene rolling_ground() {
  scene::Scene s = scene::Scene::empty();
  constexpr std::uint32_t kMap = 64;
  s.terrain_size = kMap;
  bv_render::testing::grid_terrain(s, -160.0f, 5.0f, 64,
                                   [](float x, float y) { return 3.0f * std::sin(x * 0.05f) * std::cos(y * 0.04f); });
  s.alpha_lo.assign(std::size_t{kMap} * kMap * 4, 0);
  s.alpha_hi.assign(std::size_t{kMap} * kMap * 4, 0);
  for (std::uint32_t y = 0; y < kMap; ++y) {
    for (std::uint32_t x = 0; x < kMap; ++x) {
      const std::size_t at = (std::size_t{y} * kMap + x) * 4;
      s.alpha_lo[at + (x / 3 + y / 5) % 4] = 200;
      s.alpha_lo[at + (x / 7 + y / 2) % 4] = static_cast<std::uint8_t>(60 + (x * 37 + y * 11) % 150);
      if ((x + 2 * y) % 5 == 0) s.alpha_hi[at] = 180;
    }
  }
  s.materials = {striped({200, 60, 40}, {90, 30, 20}, 8), striped({40, 160, 60}, {200, 220, 90}, 16),
                 striped({60, 60, 200}, {10, 10, 60}, 32), striped({220, 220, 220}, {120, 100, 80}, 2),
                 striped({250, 180, 0}, {40, 90, 140}, 64)};
  s.macro_texture = scene::Image(512 * 512 * 4);
  for (std::uint32_t y = 0; y < 512; ++y) {
    for (std::uint32_t x = 0; x < 512; ++x) {
      const std::size_t at = (std::size_t{y} * 512 + x) * 4;
      // Highest (a factor of 3.9 in red) around the origin, where the views look.
      const auto v = static_cast<std::uint8_t>(138.0f + 98.0f * std::cos((static_cast<float>(x) - 256.0f) / 40.0f) *
                                                             std::cos((static_cast<float>(y) - 256.0f) / 56.0f));
      (*s.macro_texture)[at] = v, (*s.macro_texture)[at + 1] = 128, (*s.macro_texture)[at + 2] = static_cast<std::uint8_t>(256 - v);
      (*s.macro_texture)[at + 3] = 255;
    }
  }
  s.lightmap_size = 128;
  s.lightmap_rgba.assign(std::size_t{128} * 128 * 4, 255);
  for (std::uint32_t y = 0; y < 128; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) {
      const std::size_t at = (std::size_t{y} * 128 + x) * 4;
      // Sunlit slopes, and shadows of hard edges some metres wide (without blue in one band).
      const float lit = 200.0f + 55.0f * std::sin(static_cast<float>(x) / 9.0f + static_cast<float>(y) / 13.0f);
      const float shade = ((x / 6) + (y / 9)) % 3 == 0 ? 0.3f : 1.0f;
      s.lightmap_rgba[at] = static_cast<std::uint8_t>(lit * shade);
      s.lightmap_rgba[at + 1] = static_cast<std::uint8_t>(lit * shade * 0.95f);
      s.lightmap_rgba[at + 2] = static_cast<std::uint8_t>(shade < 1.0f && y / 32 == 1 ? 0.0f : lit * shade * 0.9f);
    }
  }
  s.sun_dir = {0.3f, 0.2f, 0.93f};
  s.sun_color = {0.7f, 0.7f, 0.7f, 1};
  s.ambient = {0.3f, 0.3f, 0.3f, 1};
  s.fog_color = {0.5f, 0.6f, 0.7f, 1};
  s.fog_distance = 150.0f;
  s.visible_distance = 300.0f;
  return s;
}

std::vector<std::uint8_t> frame_of(render::Renderer& r, const render::view::Camera& camera) {
  auto bytes = bv_render::testing::view_pixels(bake_device(), r, camera, kSize);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : std::vector<std::uint8_t>(kSize * kSize * 4);
}

// How two pictures differ: the share of pixels one of whose channels differs by more than 8,
// and by more than 32. The bake's levels hold the lightmap at their own texels, so its hard
// shadow edges differ a little where a level's texels are as large as the lightmap's: a few
// pixels by more than 8 far off.
struct Difference {
  double over_8 = 0.0, over_32 = 0.0;
};
Difference difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t over_8 = 0, over_32 = 0;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    int pixel = 0;
    for (std::size_t c = 0; c < 3; ++c) pixel = std::max(pixel, std::abs(int{a[i + c]} - int{b[i + c]}));
    over_8 += pixel > 8;
    over_32 += pixel > 32;
  }
  const auto pixels = static_cast<double>(a.size() / 4);
  return {static_cast<double>(over_8) / pixels, static_cast<double>(over_32) / pixels};
}

class TerrainBakePixels : public ::testing::Test {
 protected:
  void SetUp() override { build(rolling_ground()); }

  // Renderers of the scene that draw the ground through the bake and by the per-pixel blend.
  void build(const scene::Scene& s) {
    auto r = render::Renderer::new_with_settings(bake_device(), gpu::TextureFormat::rgba8_unorm_srgb, s,
                                                 render::RenderSettings{});
    ASSERT_TRUE(r) << r.error();
    baked_.emplace(std::move(*r));
    ASSERT_TRUE(baked_->terrain_bake);
    auto plain = render::Renderer::new_with_settings(bake_device(), gpu::TextureFormat::rgba8_unorm_srgb, s,
                                                     render::RenderSettings{});
    ASSERT_TRUE(plain) << plain.error();
    plain_.emplace(std::move(*plain));
    // Kept alive, as the group-0 bind group names it; without it the colour pass blends per pixel.
    plain_bake_ = std::move(plain_->terrain_bake);
  }

  // The baked picture from `camera` against the per-pixel blend's; with `settle`, once the bake
  // holds every level around the camera (a jump bakes over several frames).
  void expect_same(const render::view::Camera& camera, const std::string& where, bool settle = false) {
    const auto& bake = *baked_->terrain_bake;
    for (std::size_t k = 0; settle && k <= 4 * bake.windows.size(); ++k) {
      frame_of(*baked_, camera);
      if (bake.current_from == 0) break;
    }
    const auto with = frame_of(*baked_, camera);
    const auto without = frame_of(*plain_, camera);
    const Difference d = difference(with, without);
    EXPECT_LE(d.over_8, 0.08) << where;
    EXPECT_LE(d.over_32, 0.01) << where;
  }

  std::optional<render::Renderer> baked_, plain_;
  std::unique_ptr<terrain::Bake> plain_bake_;
};

TEST_F(TerrainBakePixels, GroundLooksAsTheBlendFromAboveAndAtGrazingAngles) {
  struct View {
    bv_assets::math::Vec3 at;
    float yaw, pitch;
  };
  // Straight down close up (the finest level magnified), from higher up, level towards the
  // horizon (every level and its hand-overs in one picture), and oblique.
  const View views[] = {{{3, -2, 6}, 0.0f, -1.565f},  {{-20, 10, 60}, 0.3f, -1.5f}, {{0, 0, 4}, 0.0f, -0.05f},
                        {{30, -40, 12}, 2.2f, -0.35f}, {{-90, 80, 25}, -0.8f, -0.6f}};
  for (const View& v : views) expect_same({v.at, v.yaw, v.pitch}, "view", true);
  // The pictures are not flat: the check would be empty otherwise.
  const auto down = frame_of(*baked_, {{3, -2, 6}, 0.0f, -1.565f});
  EXPECT_GT(difference(down, std::vector<std::uint8_t>(down.size(), down[0])).over_8, 0.2);
}

// Point lights light the colour before the lightmap: the baked ground under them, over bright
// and dark lightmap patches alike, looks as the blended ground does, and is lit.
TEST_F(TerrainBakePixels, PointLightsLightTheBakedGroundAsTheyLightTheBlend) {
  const render::view::Camera above{{10, 20, 30}, 0.2f, -1.5f}, oblique{{-8, 2, 14}, 0.6f, -0.8f};
  const auto unlit = frame_of(*baked_, above);
  const render::PointLight lights[] = {{{4, 18, 4}, 14.0f, {0.9f, 0.6f, 0.3f}},
                                       {{18, 26, 3}, 10.0f, {0.2f, 0.5f, 1.0f}}};
  baked_->set_point_lights(lights);
  plain_->set_point_lights(lights);
  expect_same(above, "lit from above", true);
  expect_same(oblique, "lit, oblique", true);
  EXPECT_GT(difference(frame_of(*baked_, above), unlit).over_8, 0.2);
  // Without them again, the ground is as it was.
  baked_->set_point_lights({});
  EXPECT_EQ(difference(frame_of(*baked_, above), unlit).over_8, 0.0);
}

// A light ground under a macro factor of 4.6 and no shade is brighter than white before the
// fog, which shows how much brighter: the bake keeps such colours.
TEST_F(TerrainBakePixels, ColoursAMacroMapLiftsAboveWhiteStayThatBrightUnderFog) {
  scene::Scene s = rolling_ground();
  for (auto& m : s.materials) m = striped({210, 210, 200}, {230, 220, 220}, 8);
  for (std::size_t i = 0; i < s.macro_texture->size(); ++i) (*s.macro_texture)[i] = i % 4 == 1 ? 128 : 255;
  s.lightmap_size = 0;
  s.lightmap_rgba.clear();
  s.fog_color = {0.1f, 0.1f, 0.1f, 1};
  s.fog_distance = 0.0f;
  s.visible_distance = 60.0f;
  build(s);
  expect_same({{0, 0, 30}, 0.0f, -1.5f}, "fogged");
}

// A camera that moves in small steps (the windows step on, baking strips), crosses the terrain
// and jumps back (windows moved by more than their side, rebaked whole) shows no stale texel.
TEST_F(TerrainBakePixels, AMovingOrJumpingCameraLeavesNoStaleGround) {
  for (int step = 0; step < 6; ++step) {
    const float x = -10.0f + 3.3f * static_cast<float>(step), y = 5.0f - 2.1f * static_cast<float>(step);
    expect_same({{x, y, 30.0f}, 0.4f, -1.2f}, "step " + std::to_string(step));
  }
  // A jump keeps nothing or little of the fine levels' windows: they are baked a quarter of a
  // level's texels a frame at most, coarsest first, and not read until baked, so the first frame
  // shows the right ground, only coarser; once all are baked it is as before.
  const auto jump = [&](const render::view::Camera& camera, const std::string& where) {
    auto& bake = *baked_->terrain_bake;
    const auto first = frame_of(*baked_, camera);
    EXPECT_GT(bake.current_from, 0u) << where << ": the finest levels wait";
    const Difference d = difference(first, frame_of(*plain_, camera));
    // Coarser levels blur some pixels (at most 0.13 of them off by more than 32 here); stale ones
    // show other ground (0.34 and 0.46 of them after the jump and low over the ground).
    EXPECT_LE(d.over_32, 0.2) << where << ": the first frame shows no stale ground";
    const auto per_level = static_cast<std::size_t>(terrain::kBakeSide * terrain::kBakeSide / terrain::kBakeTexelsPerFrame);
    std::size_t frames = 1;
    for (; bake.current_from > 0 && frames <= per_level * bake.windows.size(); ++frames) {
      frame_of(*baked_, camera);
      EXPECT_LE(bake.last_texels, terrain::kBakeTexelsPerFrame) << where;
      EXPECT_GT(bake.last_texels, 0) << where << ": every frame bakes";
    }
    EXPECT_LE(frames, per_level * bake.windows.size()) << where << ": every frame bakes its quarter level";
    EXPECT_EQ(bake.current_from, 0u) << where;
    expect_same(camera, where);
  };
  jump({{140, 130, 20}, -2.0f, -0.9f}, "after the jump");
  jump({{-110, -105, 40}, 0.7f, -1.0f}, "jumped back");
  expect_same({{-100, -95, 3}, 0.7f, -0.1f}, "down to the ground");
  jump({{130, 140, 1.5f}, -2.4f, -0.25f}, "jumped, low over the ground");
  // The check sees stale ground: a bake whose records claim the windows of a place whose
  // texels it no longer holds draws the wrong ground there, until it is told it holds nothing.
  auto& bake = *baked_->terrain_bake;
  const auto settle = [&](const render::view::Camera& camera) {
    for (std::size_t k = 0; k <= 4 * bake.windows.size(); ++k) frame_of(*baked_, camera);
    ASSERT_EQ(bake.current_from, 0u);
  };
  const render::view::Camera there{{70, 50, 25}, 1.0f, -1.3f};
  settle(there);
  const auto windows_there = bake.windows;
  settle({{-100, -95, 25}, 1.0f, -1.3f});
  bake.windows = windows_there;

  EXPECT_GT(difference(frame_of(*baked_, there), frame_of(*plain_, there)).over_8, 0.2);
  for (auto& w : bake.windows) w.reset();
  expect_same(there, "rebaked");
}

}  // namespace
