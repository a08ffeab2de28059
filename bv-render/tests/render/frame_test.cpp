// The frame's pass chain and draw lists on the recording device: opaque dynamic shapes in the
// scene pass, then a blended pass where blended shapes and sprites are drawn from far to near.
#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/fx/effects.hpp"
#include "bv_render/render/frame.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/testing/fake_timer.hpp"
#include "bv_render/testing/files.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace render = bv_render::render;
namespace dynamic = bv_render::render::dynamic;
using bv_assets::math::Vec3;

dynamic::DynamicInstance at(const std::filesystem::path& shape, float x, float y, float z) {
  dynamic::DynamicInstance i;
  i.shape = shape;
  i.model[12] = x;
  i.model[13] = y;
  i.model[14] = z;
  return i;
}

// The commands from the first one starting with `from` on, keeping those that start with one of
// the prefixes.
std::vector<std::string> calls(const gpu::Recording& rec, std::size_t first) {
  std::vector<std::string> out;
  for (std::size_t i = first; i < rec.commands.size(); ++i) {
    const auto& c = rec.commands[i];
    for (const char* p : {"begin_pass", "set_pipeline", "draw", "submit"}) {
      if (c.rfind(p, 0) == 0) out.push_back(c.substr(0, c.find(" target")));
    }
  }
  return out;
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    bv_render::testing::write_shape(dir_ / "tank.dts", bv_render::testing::box_shape(1.0f, "hull", 0));
    bv_render::testing::write_shape(dir_ / "glass.dts", bv_render::testing::box_shape(1.0f, "glassy", 0x4));
    // Glass that refracts what is behind it.
    bv_render::testing::write_shape(dir_ / "jar.dts", bv_render::testing::box_shape(1.0f, "brainglass", 0x4));
    bv_render::testing::write_png(dir_ / "puff.png", bv_render::testing::solid_image(4, 4, 4, {255, 255, 255, 255}));
  }
  // Renders a 64 x 32 view from `position` looking along +y; returns the index of its first
  // recorded command.
  std::size_t view_from(render::Renderer& r, Vec3 position) {
    auto target = gpu::render_target(*device_, "t", 64, 32, gpu::TextureFormat::rgba8_unorm_srgb);
    EXPECT_TRUE(target);
    const std::size_t first = device_->recording()->commands.size();
    render::Renderer::ViewOptions view;
    view.camera.position = position;
    const auto drawn = r.render_view(*device_, *target, view, 0.0f);
    EXPECT_TRUE(drawn) << drawn.error();
    return first;
  }
  std::unique_ptr<gpu::Device> device_ = gpu::Device::recording_device();
  bv_base::testing::TempDir dir_{"frame"};
};

TEST_F(Frame, OpaqueShapesThenBlendedShapesAndSpritesFarToNear) {
  auto r = render::Renderer::objects_only(*device_, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(r) << r.error();
  const std::vector<dynamic::DynamicInstance> list{at(dir_ / "glass.dts", 0, 10, 0), at(dir_ / "tank.dts", 0, 20, 0),
                                                   at(dir_ / "missing.dts", 0, 5, 0),
                                                   at(dir_ / "glass.dts", 0, 30, 0)};
  ASSERT_TRUE(r->set_dynamic_with(*device_, list, {}));
  const auto& layer = r->dynamic->layers[0];
  ASSERT_EQ(layer.draws.size(), 2u) << "a missing shape is drawn as nothing";
  EXPECT_EQ(layer.draws[0].first, 0u);
  EXPECT_EQ(layer.draws[0].end, 2u) << "instances of one shape are grouped";
  EXPECT_EQ(r->dynamic->meshes.count(dir_ / "missing.dts"), 1u) << "the failure is remembered";
  bv_render::sprites::Sprite puff;
  puff.texture = dir_ / "puff.png";
  puff.colour = {1, 1, 1, 1};
  puff.size = 1.0f;
  puff.position = {0, 20, 0};
  r->set_sprites(std::span(&puff, 1));

  const auto& rec = *device_->recording();
  const std::size_t first = view_from(*r, {0, 0, 1});
  // Glass at 30, the sprite at 20, glass at 10; the tank's box is opaque.
  EXPECT_EQ(calls(rec, first), (std::vector<std::string>{
                                   "begin_pass \"scene\"",
                                   "set_pipeline \"fs_shape\"",
                                   "draw_indexed 36 instances 1 first 0 first_instance 2",
                                   "begin_pass \"scene (blended)\"",
                                   "set_pipeline \"fs_shape_blend\"",
                                   "draw_indexed 36 instances 1 first 0 first_instance 1",
                                   "set_pipeline \"sprites\"",
                                   "draw 6 instances 1 first 0",
                                   "set_pipeline \"fs_shape_blend\"",
                                   "draw_indexed 36 instances 1 first 0 first_instance 0",
                                   "submit"}));
}

// A plate of radius 1.5 with two detail levels (sizes 2 and 0.5, both drawable): on a 64 x 32
// view at 60 degrees it projects to about 4.16 / distance, so it draws level 0 at distance 1 and
// level 1 from distance 2.1 on.
bv_assets::dts::Shape levelled_plate() {
  auto s = bv_render::testing::with_levels(bv_render::testing::plate_shape(), {2.0f, 0.5f});
  s.smallest_visible_detail = 1;
  return s;
}

// The draws after each shape pipeline was set, up to the next pipeline.
std::vector<std::string> shape_draws(const gpu::Recording& rec, std::size_t first) {
  std::vector<std::string> out;
  bool shapes = false;
  for (std::size_t i = first; i < rec.commands.size(); ++i) {
    const auto& c = rec.commands[i];
    if (c.rfind("set_pipeline", 0) == 0) shapes = c.find("fs_shape") != std::string::npos;
    if (shapes && c.rfind("draw_indexed", 0) == 0) out.push_back(c);
  }
  return out;
}

TEST_F(Frame, StaticInstancesAreBatchedByTheLevelTheyDrawForThisCamera) {
  bv_render::testing::write_shape(dir_ / "plate.dts", levelled_plate());
  auto scene = bv_render::scene::Scene::empty();
  std::vector<bv_render::shapes::ShapeInstance> placed;
  for (const float y : {4.0f, 1.0f, 5.0f}) {
    bv_render::shapes::ShapeInstance i;
    i.path = dir_ / "plate.dts";
    i.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, y, 0, 1};
    placed.push_back(i);
  }
  scene.shapes = bv_render::shapes::ShapeSet::load(placed);
  auto r = render::Renderer::new_with_settings(*device_, gpu::TextureFormat::rgba8_unorm_srgb, scene, {});
  ASSERT_TRUE(r) << r.error();
  const auto& rec = *device_->recording();
  const std::size_t first = view_from(*r, {0, 0, 1});
  // The near plate draws level 0 alone; the two far ones share one draw of level 1.
  ASSERT_EQ(r->static_ranges.size(), 2u);
  EXPECT_EQ(r->static_mesh->batches[r->static_ranges[0].part].level, 0u);
  EXPECT_EQ(r->static_ranges[0].first, 0u);
  EXPECT_EQ(r->static_ranges[0].end, 1u);
  EXPECT_EQ(r->static_mesh->batches[r->static_ranges[1].part].level, 1u);
  EXPECT_EQ(r->static_ranges[1].first, 1u);
  EXPECT_EQ(r->static_ranges[1].end, 3u);
  EXPECT_EQ(shape_draws(rec, first), (std::vector<std::string>{"draw_indexed 6 instances 1 first 0 first_instance 0",
                                                               "draw_indexed 6 instances 2 first 6 first_instance 1"}));
  EXPECT_EQ(std::count_if(rec.commands.begin() + static_cast<std::ptrdiff_t>(first), rec.commands.end(),
                          [](const std::string& c) { return c == "write_buffer \"static instances\" at 0 bytes 336"; }),
            1)
      << "the three reordered instances";

  // Everything far: one bucket, one range over all three.
  view_from(*r, {0, -20, 1});
  ASSERT_EQ(r->static_ranges.size(), 1u);
  EXPECT_EQ(r->static_ranges[0].end - r->static_ranges[0].first, 3u);
}

// An instance that lies wholly outside the view (behind the camera, beside it, beyond the far
// plane) is left out of the static draw ranges; one partly inside, or whose shape reaches into
// the view from a position outside it, is drawn.
TEST_F(Frame, StaticInstancesOutsideTheViewAreLeftOut) {
  bv_render::testing::write_shape(dir_ / "plate.dts", bv_render::testing::plate_shape(1.0f, 0.0f));
  bv_render::testing::write_shape(dir_ / "wide.dts", bv_render::testing::plate_shape(12.0f, 0.0f));
  struct Case {
    const char* shape;
    float x, y;
    bool drawn;
  };
  // The view from (0, 0, 1) along +y, 60 degrees high and twice as wide (64 x 32); the scene's
  // visible distance 500 m puts the far plane at 600 m.
  const Case cases[] = {{"plate.dts", 0, 10, true},    {"plate.dts", 0, -10, false}, {"plate.dts", 40, 10, false},
                        {"wide.dts", 20, 10, true},    {"plate.dts", -12, 10, true}, {"plate.dts", 0, 650, false},
                        {"plate.dts", 0, 590, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} at ({}, {})", c.shape, c.x, c.y));
    auto scene = bv_render::scene::Scene::empty();
    scene.visible_distance = 500.0f;
    bv_render::shapes::ShapeInstance i;
    i.path = dir_ / c.shape;
    i.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c.x, c.y, 0, 1};
    scene.shapes = bv_render::shapes::ShapeSet::load({i});
    auto r = render::Renderer::new_with_settings(*device_, gpu::TextureFormat::rgba8_unorm_srgb, scene, {});
    ASSERT_TRUE(r) << r.error();
    const auto& rec = *device_->recording();
    const std::size_t first = view_from(*r, {0, 0, 1});
    std::uint32_t drawn = 0;
    for (const auto& range : r->static_ranges) drawn += range.end - range.first;
    EXPECT_EQ(drawn, c.drawn ? 1u : 0u);
    EXPECT_EQ(shape_draws(rec, first).size(), c.drawn ? 1u : 0u);
  }
}

// Each instance draws its own level; neighbours in the instance list that draw the same level
// share one instanced draw.
TEST_F(Frame, EachDynamicInstanceDrawsItsOwnDetailLevel) {
  bv_render::testing::write_shape(dir_ / "plate.dts", levelled_plate());
  auto r = render::Renderer::objects_only(*device_, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(r) << r.error();
  const auto plate = [&](float y) { return at(dir_ / "plate.dts", 0, y, 0); };
  const std::vector<dynamic::DynamicInstance> list{plate(1), plate(4), plate(5), plate(1.2f), plate(1.1f)};
  ASSERT_TRUE(r->set_dynamic_with(*device_, list, {}));
  const auto& rec = *device_->recording();
  const std::size_t first = view_from(*r, {0, 0, 1});
  EXPECT_EQ(shape_draws(rec, first), (std::vector<std::string>{"draw_indexed 6 instances 1 first 0 first_instance 0",
                                                               "draw_indexed 6 instances 2 first 6 first_instance 1",
                                                               "draw_indexed 6 instances 2 first 0 first_instance 3"}));
}

TEST_F(Frame, GlassCopiesTheSceneItCanCoverBeforeTheBlendedPass) {
  render::RenderSettings settings;
  settings.extras.glass_jar = true;
  auto r = render::Renderer::new_with_settings(*device_, gpu::TextureFormat::rgba8_unorm_srgb,
                                               bv_render::scene::Scene::empty(), settings);
  ASSERT_TRUE(r) << r.error();
  const auto& rec = *device_->recording();
  const auto copies = [&](std::size_t first) {
    std::vector<std::string> out;
    bool after_copy = false;
    for (std::size_t i = first; i < rec.commands.size(); ++i) {
      const auto& c = rec.commands[i];
      if (c.rfind("copy_texture", 0) == 0) out.push_back(c);
      if (c.rfind("copy_texture", 0) == 0) after_copy = true;
      if (after_copy && c.rfind("set_bind_group 3", 0) == 0) out.push_back(c);
    }
    return out;
  };
  // The glass box (centre 1 m up, radius 1.5) 20 m ahead at eye height, on a 64 x 32 view with
  // 60 degrees: its corners at 1.975 m reach x/w 0.0949 and y/w 0.1898, so with the 4-pixel
  // margin the copy spans x 24..40 and y 8..24.
  std::vector<dynamic::DynamicInstance> list{at(dir_ / "jar.dts", 0, 20, -1)};
  ASSERT_TRUE(r->set_dynamic_with(*device_, list, {}));
  EXPECT_EQ(copies(view_from(*r, {0, 0, 0})),
            (std::vector<std::string>{"copy_texture \"hdr scene\" to \"glass behind\" at 24 8 size 16 16",
                                      "set_bind_group 3 \"glass behind\""}));
  // Straddling the camera: the whole target.
  EXPECT_EQ(copies(view_from(*r, {0, 19, 0})).front(), "copy_texture \"hdr scene\" to \"glass behind\" at 0 0 size 64 32");
  // Far off to the side: no copy, and without sprites no separate blended pass.
  list[0] = at(dir_ / "jar.dts", 100, 20, -1);
  ASSERT_TRUE(r->set_dynamic_with(*device_, list, {}));
  const std::size_t first = view_from(*r, {0, 0, 0});
  EXPECT_TRUE(copies(first).empty());
  EXPECT_TRUE(std::none_of(rec.commands.begin() + static_cast<std::ptrdiff_t>(first), rec.commands.end(),
                           [](const std::string& c) { return c.find("scene (blended)") != std::string::npos; }));
}

TEST_F(Frame, GpuTimerMarksEachPass) {
  bv_render::testing::FakeGpu gpu;
  std::vector<std::string> lines;
  for (const bool glass : {false, true}) {
    render::RenderSettings settings;
    settings.extras.glass_jar = glass;
    settings.render_scale = 0.5f;
    auto r = render::Renderer::new_with_settings(*device_, gpu::TextureFormat::rgba8_unorm_srgb,
                                                 bv_render::scene::Scene::empty(), settings);
    ASSERT_TRUE(r) << r.error();
    r->timer.emplace(std::make_unique<bv_render::testing::FakeQueries>(gpu),
                     [&](std::string_view line) { lines.emplace_back(line); });
    const std::vector<dynamic::DynamicInstance> list{at(dir_ / "jar.dts", 0, 20, -1)};
    ASSERT_TRUE(r->set_dynamic_with(*device_, list, {}));
    // Each frame is read back at the next one's start: 301 frames make the 300 of a report.
    for (int i = 0; i < 301; ++i) view_from(*r, {0, 0, 0});
  }
  // Every mark 2 ms after the one before. Each step of the scene pass has its own mark, the
  // blended box drawn at its end is "scene". Scaled without post-processing, the upscale
  // follows; with glass, the copy, the blended pass and post-processing's own mark.
  ASSERT_EQ(lines.size(), 2u);
  const std::string scene_pass = "shadows 2.00 (max 2.00), terrain depth 2.00 (max 2.00), opaque shapes 2.00 (max 2.00), "
                                 "sky 2.00 (max 2.00), terrain 2.00 (max 2.00), terrain shadows 2.00 (max 2.00), "
                                 "scene 2.00 (max 2.00), ";
  EXPECT_EQ(lines[0], "[gpu] 300 views, avg ms: " + scene_pass + "upscale 2.00 (max 2.00), total 16.00 (max 16.00)\n");
  EXPECT_EQ(lines[1], "[gpu] 300 views, avg ms: " + scene_pass +
                          "glass copy 2.00 (max 2.00), blended 2.00 (max 2.00), composite 2.00 (max 2.00), "
                          "total 20.00 (max 20.00)\n");
}

TEST_F(Frame, EmptyTargetOrViewportDrawsNothingAndTheDepthCacheKeepsThree) {
  auto r = render::Renderer::objects_only(*device_, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(r) << r.error();
  const auto& rec = *device_->recording();
  auto small = gpu::render_target(*device_, "t", 8, 8, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(small);
  std::size_t before = rec.commands.size();
  render::Renderer::ViewOptions view;
  view.viewport = std::array<std::uint32_t, 4>{8, 0, 4, 4};  // starts at the right edge: empty
  ASSERT_TRUE(r->render_view(*device_, *small, view, 0.0f));
  EXPECT_EQ(rec.commands.size(), before);
  for (std::uint32_t size : {8u, 9u, 10u, 11u}) {
    auto t = gpu::render_target(*device_, "t", size, size, gpu::TextureFormat::rgba8_unorm_srgb);
    ASSERT_TRUE(t);
    ASSERT_TRUE(r->render(*device_, *t, {}, 0.0f));
  }
  ASSERT_EQ(r->depth_cache.size(), 3u);
  EXPECT_EQ(r->depth_cache.front().width, 9u);
  // A part viewport is cleared by drawing, not by the pass.
  before = rec.commands.size();
  view.viewport = std::array<std::uint32_t, 4>{2, 2, 100, 100};
  ASSERT_TRUE(r->render_view(*device_, *small, view, 0.0f));
  const auto c = calls(rec, before);
  ASSERT_GE(c.size(), 3u);
  EXPECT_EQ(c[1], "set_pipeline \"viewport clear\"");
  EXPECT_NE(std::find(rec.commands.begin() + static_cast<std::ptrdiff_t>(before), rec.commands.end(),
                      "set_viewport 2 2 6 6"),
            rec.commands.end());
}

TEST_F(Frame, EffectsGiveSpritesAndShapes) {
  auto r = render::Renderer::objects_only(*device_, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(r) << r.error();
  bv_assets::mission::SceneObject flash;
  flash.class_name = "ExplosionDef";
  flash.name = "flash";
  flash.fields = {{"resource", "puff.png"}, {"duration_ms", "100"}};
  bv_assets::mission::SceneObject boom = flash;
  boom.name = "boom";
  boom.fields = {{"resource", "glass.dts"}};
  const std::vector<bv_assets::mission::SceneObject> defs{flash, boom};
  bv_render::fx::Effects fx(bv_render::fx::FxLibrary::from_defs(dir_.path(), defs), nullptr);
  ASSERT_TRUE(fx.explode("flash", {0, 5, 0}));
  ASSERT_TRUE(fx.explode("boom", {0, 6, 0}));
  ASSERT_TRUE(r->set_effects(*device_, fx));
  EXPECT_EQ(r->effect_sprites.size(), 1u);
  ASSERT_EQ(r->dynamic->layers[1].draws.size(), 1u);
  EXPECT_EQ(r->dynamic->layers[1].positions[0], (std::array<float, 3>{0, 6, 0}));
}

TEST_F(Frame, RenderScaleDrawsASmallerViewAndScalesItUp) {
  auto r = render::Renderer::objects_only(*device_, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(r) << r.error();
  const struct {
    float set, kept;
  } scales[] = {{INFINITY, 1.0f}, {NAN, 1.0f}, {0.1f, 0.25f}, {3.0f, 1.0f}, {0.5f, 0.5f}};
  for (const auto& c : scales) {
    r->set_render_scale(c.set);
    EXPECT_EQ(r->render_scale, c.kept) << c.set;
  }
  auto target = gpu::render_target(*device_, "t", 800, 600, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(target);
  const auto& rec = *device_->recording();
  const auto draw = [&](float scale, bool clear) {
    r->set_render_scale(scale);
    const std::size_t first = rec.commands.size();
    render::Renderer::ViewOptions view;
    view.clear = clear;
    EXPECT_TRUE(r->render_view(*device_, *target, view, 0.0f));
    return std::vector<std::string>(rec.commands.begin() + static_cast<std::ptrdiff_t>(first), rec.commands.end());
  };
  const auto has = [](const std::vector<std::string>& cmds, std::string_view prefix) {
    return std::any_of(cmds.begin(), cmds.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  // 0.999 is drawn at full size; 0.998 and below draw into "scaled view" and blit it up.
  const auto full = draw(0.999f, true);
  EXPECT_FALSE(has(full, "begin_pass \"upscale\""));
  const auto half = draw(0.5f, true);
  EXPECT_TRUE(has(half, "create_texture \"scaled view\" 400x300x1"));
  EXPECT_TRUE(has(half, "set_viewport 0 0 400 300"));
  EXPECT_TRUE(has(half, "begin_pass \"upscale\""));
  EXPECT_TRUE(has(half, "set_viewport 0 0 800 600"));
  // Drawn over what the target holds: the scaled view is cleared to transparent black and
  // blended over, and the cached view is used again.
  const auto over = draw(0.5f, false);
  EXPECT_FALSE(has(over, "create_texture \"scaled view\""));
  EXPECT_TRUE(has(over, "begin_pass \"upscale\""));
  EXPECT_TRUE(has(draw(0.998f, true), "begin_pass \"upscale\""));
}

}  // namespace
