// Dynamic shadow casters: the light direction and axes, the opacity over the ground, the reach,
// the terrain cells under the footprint, and which instances of a frame cast (checked on the
// recording device with the atlas pass and the terrain shadows of the frame).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/render/frame.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/testing/files.hpp"
#include "bv_render/testing/scene_view.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace render = bv_render::render;
namespace dynamic = bv_render::render::dynamic;

dynamic::Mat4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// A shape of radius 1 and bounds radius 0.5 centred on its origin.
render::meshes::ShadowRecord small_shape() { return {0, 36, 1.0f, {0, 0, 0}, 0.5f}; }

// Flat ground at 0 (no terrain record), squares of 1 m from the origin, a block of 4 x 4.
dynamic::ShadowInputs flat(std::uint8_t quality, std::array<float, 4> sun = {0, 0, 1, 0}) {
  dynamic::ShadowInputs in;
  in.quality = quality;
  in.sun_dir = sun;
  in.origin = 0.0f;
  in.spacing = 1.0f;
  in.block = {0, 4};
  return in;
}

TEST(CasterOf, LightDirectionAndAxes) {
  struct Case {
    const char* name;
    std::uint8_t quality;
    std::array<float, 4> sun;
    std::array<float, 3> dir, u;
  };
  const float low_x = -0.9f / std::sqrt(0.81f + 0.42f * 0.42f), low_z = -0.42f / std::sqrt(0.81f + 0.42f * 0.42f);
  const Case cases[] = {
      {"sun overhead", 1, {0, 0, 1, 0}, {0, 0, -1}, {0, -1, 0}},
      {"no sun counts as overhead", 2, {0, 0, 0, 0}, {0, 0, -1}, {0, -1, 0}},
      {"a low sun is raised to z -0.42", 1, {1, 0, 0.05f, 0}, {low_x, 0, low_z}, {0, 1, 0}},
      {"a sun below the horizon too", 1, {1, 0, -0.5f, 0}, {low_x, 0, low_z}, {0, 1, 0}},
      {"the low quality ignores the sun", 0, {1, 0, 0.05f, 0}, {0.57735f, 0.57735f, -0.57735f}, {0.7071f, -0.7071f, 0}},
  };
  for (const Case& c : cases) {
    const auto caster = dynamic::caster_of(flat(c.quality, c.sun), small_shape(), translation(2, 2, 0.5f), 1.0f, 3);
    ASSERT_TRUE(caster) << c.name;
    const auto& r = caster->record;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(r.dir[i], c.dir[i], 1e-4f) << c.name << " dir " << i;
      EXPECT_NEAR(r.u[i], c.u[i], 1e-4f) << c.name << " u " << i;
    }
    EXPECT_EQ(r.v[3], 3.0f) << c.name << ": the tile is the caster's index";
  }
}

TEST(CasterOf, OpacityFadesWithHeightAndShade) {
  struct Case {
    const char* name;
    float z, light;
    std::uint8_t quality;
    float opacity;  // negative: no caster
  };
  const Case cases[] = {
      {"on the ground", 0.0f, 1.0f, 1, 0.6f},
      {"low quality", 0.0f, 1.0f, 0, 0.5f},
      {"5 m up", 5.0f, 1.0f, 1, 0.3f},
      {"half shaded", 0.0f, 0.25f, 1, 0.3f},
      {"10 m up", 10.0f, 1.0f, 1, -1},
      {"fully shaded", 0.0f, 0.0f, 1, -1},
  };
  for (const Case& c : cases) {
    const auto caster = dynamic::caster_of(flat(c.quality), small_shape(), translation(2, 2, c.z), c.light, 0);
    if (c.opacity < 0) {
      EXPECT_FALSE(caster) << c.name;
      continue;
    }
    ASSERT_TRUE(caster) << c.name;
    EXPECT_NEAR(caster->record.u[3], c.opacity, 1e-5f) << c.name;
  }
}

TEST(CasterOf, ReachAndScale) {
  // Scaled by 2: box radius 1, reach limit 20; the sun overhead needs (1 - 0 + 4 + 1) = 6 m.
  auto model = translation(2, 2, 1);
  model[0] = model[5] = model[10] = 2.0f;
  auto caster = dynamic::caster_of(flat(1), small_shape(), model, 1.0f, 0);
  ASSERT_TRUE(caster);
  EXPECT_FLOAT_EQ(caster->record.center[3], 1.0f);
  EXPECT_FLOAT_EQ(caster->record.dir[3], 20.0f);
  // A shape of a negative radius reaches nowhere but still casts.
  auto odd = small_shape();
  odd.radius = -3.0f;
  caster = dynamic::caster_of(flat(1), odd, translation(2, 2, 0.5f), 1.0f, 0);
  ASSERT_TRUE(caster);
  EXPECT_EQ(caster->record.dir[3], 0.0f);
  // No size: nothing to cast.
  odd.bounds_radius = 0.0f;
  EXPECT_FALSE(dynamic::caster_of(flat(1), odd, translation(2, 2, 0.5f), 1.0f, 0));
}

TEST(CasterOf, CellsCoverTheFootprintRowByRow) {
  // Overhead sun: the footprint is the box across the light, x and y in 1.5..2.5: squares 1..2.
  auto caster = dynamic::caster_of(flat(1), small_shape(), translation(2, 2, 0.5f), 1.0f, 7);
  ASSERT_TRUE(caster);
  EXPECT_EQ(caster->cells, (std::vector<dynamic::ShadowCell>{{7, 30, 42}, {7, 54, 66}}));
  // Partly beyond the block's edge: cut to it.
  caster = dynamic::caster_of(flat(1), small_shape(), translation(3.8f, 0.2f, 0.5f), 1.0f, 0);
  ASSERT_TRUE(caster);
  EXPECT_EQ(caster->cells, (std::vector<dynamic::ShadowCell>{{0, 18, 24}}));
  // Wholly outside: a caster without cells.
  caster = dynamic::caster_of(flat(1), small_shape(), translation(-10, 2, 0.5f), 1.0f, 0);
  ASSERT_TRUE(caster);
  EXPECT_TRUE(caster->cells.empty());
}

class FrameShadows : public ::testing::Test {
 protected:
  void SetUp() override {
    bv_render::testing::write_shape(dir_ / "tank.dts", bv_render::testing::box_shape(1.0f, "hull", 0));
    bv_render::testing::write_shape(dir_ / "rock.dts", bv_render::testing::box_shape(0.5f, "rock", 0));
  }
  // A renderer of a scene whose terrain mesh is a block of `squares` x `squares` 8 m squares
  // centred on the origin (4 x 4 from -16 m unless asked).
  render::Renderer renderer(std::uint8_t quality, float shadow_detail = 1.0f, std::int64_t squares = 4) {
    auto s = bv_render::scene::Scene::empty();
    const auto n = static_cast<std::size_t>(squares);
    s.terrain_vertices.assign((n + 1) * (n + 1), {});
    s.terrain_indices.assign(n * n * 6, 0);
    s.origin = -4.0f * static_cast<float>(squares);
    s.square_size = 8.0f;
    s.terrain_block = {0, squares};
    render::RenderSettings settings;
    settings.extras.shadows = quality;
    settings.shadow_detail = shadow_detail;
    auto r = render::Renderer::new_with_settings(*device_, gpu::TextureFormat::rgba8_unorm_srgb, s, settings);
    EXPECT_TRUE(r) << r.error();
    return std::move(*r);
  }
  dynamic::DynamicInstance at(const char* shape, float x, float y) {
    dynamic::DynamicInstance i;
    i.shape = dir_ / shape;
    i.model = translation(x, y, 0);
    return i;
  }
  std::unique_ptr<gpu::Device> device_ = gpu::Device::recording_device();
  bv_base::testing::TempDir dir_{"frame-shadows"};
};

TEST_F(FrameShadows, InstancesThatAskCastInGroupedOrderUpTo64) {
  auto r = renderer(1);
  // A rock between two tanks: the tanks are grouped first, so the rock is instance 2.
  std::vector<dynamic::DynamicInstance> list{at("tank.dts", 0, 0), at("rock.dts", 4, 0), at("tank.dts", -4, 0),
                                             at("tank.dts", 0, 4)};
  std::vector<dynamic::InstanceOptions> options(3);
  options[0].shadow = options[1].shadow = options[2].shadow = true;  // the fourth has none
  ASSERT_TRUE(r.set_dynamic_with(*device_, list, options));
  const auto& layer = r.dynamic->layers[0];
  ASSERT_EQ(layer.casters.size(), 3u);
  EXPECT_EQ(layer.casters[0].first, 0u);
  EXPECT_EQ(layer.casters[1].first, 1u) << "the second tank";
  EXPECT_EQ(layer.casters[2].first, 3u) << "the rock, after the three tanks";
  EXPECT_TRUE(layer.casters_changed);
  EXPECT_EQ(device_->recording()->matching("write_buffer \"shadow casters\" at 0 bytes 192").size(), 1u);

  // 65 casting instances: the first 64 cast.
  list.assign(65, at("tank.dts", 0, 0));
  options.assign(65, {{}, true});
  ASSERT_TRUE(r.set_dynamic_with(*device_, list, options));
  EXPECT_EQ(r.dynamic->layers[0].casters.size(), 64u);

  // Shadow detail below 0.2: none.
  auto low = renderer(1, 0.1f);
  ASSERT_TRUE(low.set_dynamic_with(*device_, list, options));
  EXPECT_TRUE(low.dynamic->layers[0].casters.empty());
  EXPECT_FALSE(low.dynamic->layers[0].casters_changed);
}

TEST_F(FrameShadows, AtlasPassFirstThenTerrainShadowsAfterTheTerrain) {
  for (const std::uint8_t quality : {0, 2}) {
    auto r = renderer(quality);
    std::vector<dynamic::DynamicInstance> list{at("tank.dts", 0, 0), at("tank.dts", 6, 0)};
    const std::vector<dynamic::InstanceOptions> options(2, {{}, true});
    ASSERT_TRUE(r.set_dynamic_with(*device_, list, options));
    auto target = gpu::render_target(*device_, "t", 64, 32, gpu::TextureFormat::rgba8_unorm_srgb);
    ASSERT_TRUE(target);
    const auto& rec = *device_->recording();
    const std::size_t first = rec.commands.size();
    render::Renderer::ViewOptions view;
    view.camera = {{0, -20, 10}, 0.0f, -0.4f};
    ASSERT_TRUE(r.render_view(*device_, *target, view, 0.0f));
    std::vector<std::string> seen;
    for (std::size_t i = first; i < rec.commands.size(); ++i) {
      const auto& c = rec.commands[i];
      for (const char* p : {"begin_pass", "set_viewport", "set_pipeline", "draw_indexed"}) {
        if (c.rfind(p, 0) == 0) seen.push_back(c.substr(0, c.find(" target")));
      }
    }
    const std::uint32_t tile = quality == 0 ? 64 : 256;
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen[0], "begin_pass \"shadow atlas\"") << int{quality};
    EXPECT_EQ(seen[1], "set_pipeline \"shadow atlas\"");
    EXPECT_EQ(seen[2], "set_viewport 0 0 " + std::to_string(tile) + " " + std::to_string(tile));
    // The low quality draws the shape's shadow geometry (a copy after its own), the others its
    // finest parts.
    const std::string first_index = quality == 0 ? "36" : "0";
    EXPECT_EQ(seen[3], "draw_indexed 36 instances 1 first " + first_index + " first_instance 0");
    EXPECT_EQ(seen[4], "set_viewport " + std::to_string(tile) + " 0 " + std::to_string(tile) + " " +
                           std::to_string(tile));
    EXPECT_EQ(seen[5], "draw_indexed 36 instances 1 first " + first_index + " first_instance 1");
    // After the terrain colour pass, one draw per caster over the triangles of all its cells
    // (copied one after another into "terrain shadows"), its instance the caster's index.
    const auto shadows = std::find(seen.begin(), seen.end(), "set_pipeline \"terrain shadows\"");
    ASSERT_NE(shadows, seen.end());
    std::vector<std::string> draws(shadows + 1, std::find_if(shadows + 1, seen.end(), [](const std::string& c) {
                                     return c.rfind("draw_indexed", 0) != 0;
                                   }));
    const auto& layer = r.dynamic->layers[0];
    std::array<std::uint32_t, 2> per_caster{};
    for (const auto& cell : layer.shadow_cells) per_caster.at(cell.caster) += cell.end - cell.first;
    ASSERT_GT(layer.shadow_cells.size(), 2u) << "several rows of squares a caster";
    EXPECT_EQ(draws, (std::vector<std::string>{
                         fmt::format("draw_indexed {} instances 1 first 0 first_instance 0", per_caster[0]),
                         fmt::format("draw_indexed {} instances 1 first {} first_instance 1", per_caster[1],
                                     per_caster[0])}));
    EXPECT_EQ(rec.matching(fmt::format("write_buffer \"terrain shadows\" at 0 bytes {}",
                                       4 * (per_caster[0] + per_caster[1])))
                  .size(),
              1u);
  }
}

// Only the terrain shadows read the atlas, each its own caster's tile: the atlas pass draws the
// casters whose shadow cells the view shows, into their own tiles, and leaves out the others.
TEST_F(FrameShadows, TheAtlasDrawsOnlyTheCastersWhoseShadowsTheViewShows) {
  auto r = renderer(0);
  // Caster 0 behind the camera, caster 1 ahead of it.
  const std::vector<dynamic::DynamicInstance> list{at("tank.dts", 0, -60), at("tank.dts", 0, 0)};
  ASSERT_TRUE(r.set_dynamic_with(*device_, list, std::vector<dynamic::InstanceOptions>(2, {{}, true})));
  ASSERT_EQ(r.dynamic->layers[0].casters.size(), 2u);
  const auto first = bv_render::testing::record_view(*device_, r, {{0, -5, 2}, 0.0f, -0.2f});
  ASSERT_TRUE(first) << first.error();
  const auto& rec = device_->recording()->commands;
  std::vector<std::string> atlas;
  bool in_atlas = false;
  for (std::size_t i = *first; i < rec.size(); ++i) {
    if (rec[i].rfind("begin_pass", 0) == 0) in_atlas = rec[i].rfind("begin_pass \"shadow atlas\"", 0) == 0;
    if (in_atlas && (rec[i].rfind("set_viewport", 0) == 0 || rec[i].rfind("draw_indexed", 0) == 0)) atlas.push_back(rec[i]);
  }
  EXPECT_EQ(atlas, (std::vector<std::string>{"set_viewport 64 0 64 64",
                                             "draw_indexed 36 instances 1 first 36 first_instance 1"}));
}

// The views that froze: the terrain shadows of a frame draw only the cells that the view can
// show, nearest caster first, and never more than kMaxShadowSquares squares, however many or
// however large the casters are.
TEST_F(FrameShadows, TerrainShadowsDrawTheCellsInViewNearestFirstAndNoMoreThanTheBound) {
  auto r = renderer(1, 1.0f, 256);
  const auto scaled = [&](float x, float y, float scale) {
    auto i = at("tank.dts", x, y);
    // Wide, not tall: a caster whose centre rises 10 m above the ground casts nothing.
    for (const int k : {0, 5}) i.model[static_cast<std::size_t>(k)] = scale;
    return i;
  };
  const auto squares = [](const std::vector<dynamic::ShadowCell>& cells) {
    std::uint64_t n = 0;
    for (const auto& c : cells) n += (c.end - c.first) / 6;
    return n;
  };
  const float aspect = 2.0f;
  const auto view_proj = [&](const render::view::Camera& c) {
    return c.view_proj_near(aspect, r.constants.near_plane, r.constants.far_plane, 60.0f);
  };
  struct Case {
    const char* what;
    render::view::Camera camera;
    std::array<float, 4> sun;
    std::vector<dynamic::DynamicInstance> list;
    std::size_t drawn_casters;  // casters with at least one cell drawn
  };
  const std::vector<Case> cases{
      {"a tank a few metres ahead", {{0, -5, 2}, 0.0f, -0.2f}, {0.3f, 0.3f, 0.9f, 0}, {at("tank.dts", 0, 0)}, 1},
      {"the view after a death, straight down", {{0, 0, 12}, 0.0f, -1.55f}, {0.3f, 0.3f, 0.9f, 0},
       {at("tank.dts", 0, 0)}, 1},
      {"a low sun stretching the shadow", {{0, -5, 2}, 0.0f, -0.2f}, {1.0f, 0.0f, 0.05f, 0}, {at("tank.dts", 0, 2)}, 1},
      {"a tank behind the camera", {{0, -5, 2}, 0.0f, -0.2f}, {0.3f, 0.3f, 0.9f, 0}, {at("tank.dts", 0, -60)}, 0},
  };
  for (const Case& c : cases) {
    r.constants.sun_dir = c.sun;
    const std::vector<dynamic::InstanceOptions> options(c.list.size(), {{}, true});
    ASSERT_TRUE(r.set_dynamic_with(*device_, c.list, options));
    const auto& layer = r.dynamic->layers[0];
    ASSERT_EQ(layer.casters.size(), c.list.size()) << c.what;
    ASSERT_FALSE(layer.shadow_cells.empty()) << c.what;
    const auto cells = render::frame::visible_shadow_cells(r, view_proj(c.camera), c.camera.position);
    EXPECT_EQ(cells.empty(), c.drawn_casters == 0) << c.what;
    if (c.drawn_casters > 0) {
      EXPECT_EQ(cells, layer.shadow_cells) << c.what << ": every cell of the caster is in view";
    }
  }

  // 64 casters of 40 times a tank's size around the camera: their footprints cover much of the
  // block, yet the frame draws at most the bound, the nearest caster's cells first.
  std::vector<dynamic::DynamicInstance> many;
  for (int i = 0; i < 64; ++i) {
    many.push_back(scaled(-525.0f + 150.0f * static_cast<float>(i % 8), -525.0f + 150.0f * static_cast<float>(i / 8), 40.0f));
  }
  many[37] = scaled(0, -10, 40.0f);  // the nearest
  ASSERT_TRUE(r.set_dynamic_with(*device_, many, std::vector<dynamic::InstanceOptions>(64, {{}, true})));
  const auto& layer = r.dynamic->layers[0];
  ASSERT_EQ(layer.casters.size(), 64u);
  EXPECT_GT(squares(layer.shadow_cells), 2 * render::frame::kMaxShadowSquares);
  const render::view::Camera above{{0, -20, 90}, 0.0f, -1.3f};
  const auto cells = render::frame::visible_shadow_cells(r, view_proj(above), above.position);
  ASSERT_FALSE(cells.empty());
  EXPECT_LE(squares(cells), render::frame::kMaxShadowSquares);
  EXPECT_EQ(cells.front().caster, 37u) << "the nearest caster's cells come first";

  // The frame draws those cells with the terrain-shadow pipeline, but for the casters whose
  // shadow on those cells' ground lies outside the picture; the nearest caster's among them.
  const auto first = bv_render::testing::record_view(*device_, r, above);
  ASSERT_TRUE(first) << first.error();
  const auto& rec = device_->recording()->commands;
  const auto shadows = std::find(rec.begin() + static_cast<std::ptrdiff_t>(*first), rec.end(),
                                 "set_pipeline \"terrain shadows\"");
  ASSERT_NE(shadows, rec.end());
  // One draw for each of those casters.
  const auto drawn = std::count_if(shadows, rec.end(), [](const std::string& c) { return c.rfind("draw_indexed", 0) == 0; });
  std::set<std::uint32_t> seen;
  for (const auto& cell : cells) {
    if (render::frame::caster_scissor(r, cell.caster, cells, view_proj(above), {0, 0, 64, 32})) seen.insert(cell.caster);
  }
  EXPECT_EQ(static_cast<std::size_t>(drawn), seen.size());
  EXPECT_TRUE(render::frame::caster_scissor(r, 37, cells, view_proj(above), {0, 0, 64, 32}));
}

// Each caster's cells are drawn inside the rectangle its shadow can darken: a small one for a
// tank ahead, the whole view for a shadow reaching behind the camera, none for one out of view;
// the scissor is the whole view again after the terrain shadows.
TEST_F(FrameShadows, EachCastersCellsAreDrawnInsideTheRectangleItsShadowCanDarken) {
  auto r = renderer(1, 1.0f, 256);
  r.constants.sun_dir = {0.3f, 0.3f, 0.9f, 0};
  const std::array<std::uint32_t, 4> rect{0, 0, 640, 320};
  const auto view_proj = [&](const render::view::Camera& c) {
    return c.view_proj_near(2.0f, r.constants.near_plane, r.constants.far_plane, 60.0f);
  };
  struct Case {
    const char* what;
    render::view::Camera camera;
    float x, y;  // the tank
    std::optional<std::array<std::uint32_t, 4>> expected;  // when exact
    std::uint32_t max_area;                                 // otherwise
  };
  const std::vector<Case> cases{
      {"a tank 40 m ahead", {{0, -40, 3}, 0.0f, -0.1f}, 0, 0, std::nullopt, 640 * 320 / 8},
      {"a tank under the camera", {{0, 0, 1.5f}, 0.0f, -0.2f}, 0, 0, rect, 0},
      {"a tank behind the camera", {{0, -5, 2}, 0.0f, -0.2f}, 0, -60, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(r.set_dynamic_with(*device_, std::vector{at("tank.dts", c.x, c.y)},
                                   std::vector<dynamic::InstanceOptions>(1, {{}, true})));
    ASSERT_EQ(r.dynamic->layers[0].casters.size(), 1u) << c.what;
    const auto s = render::frame::caster_scissor(r, 0, r.dynamic->layers[0].shadow_cells, view_proj(c.camera), rect);
    if (c.expected || c.max_area == 0) {
      EXPECT_EQ(s, c.expected) << c.what;
      continue;
    }
    ASSERT_TRUE(s) << c.what;
    const auto [x, y, w, h] = *s;
    EXPECT_GT(w * h, 0u) << c.what;
    EXPECT_LE(w * h, c.max_area) << c.what;
    EXPECT_LE(x + w, rect[2]) << c.what;
    EXPECT_LE(y + h, rect[3]) << c.what;
    // The tank's own point on the ground lies inside.
    const auto m = view_proj(c.camera);
    const float cw = m[3] * c.x + m[7] * c.y + m[15];
    const float px = ((m[0] * c.x + m[4] * c.y + m[12]) / cw * 0.5f + 0.5f) * 640.0f;
    const float py = (0.5f - (m[1] * c.x + m[5] * c.y + m[13]) / cw * 0.5f) * 320.0f;
    EXPECT_TRUE(px >= static_cast<float>(x) && px <= static_cast<float>(x + w)) << c.what << " x " << px;
    EXPECT_TRUE(py >= static_cast<float>(y) && py <= static_cast<float>(y + h)) << c.what << " y " << py;
  }

  // In the frame: the scissor before the caster's cells, the whole view after them.
  ASSERT_TRUE(r.set_dynamic_with(*device_, std::vector{at("tank.dts", 0, 0)},
                                 std::vector<dynamic::InstanceOptions>(1, {{}, true})));
  const auto first = bv_render::testing::record_view(*device_, r, cases[0].camera);
  ASSERT_TRUE(first) << first.error();
  const auto& rec = device_->recording()->commands;
  const auto shadows = std::find(rec.begin() + static_cast<std::ptrdiff_t>(*first), rec.end(),
                                 "set_pipeline \"terrain shadows\"");
  ASSERT_NE(shadows, rec.end());
  std::vector<std::string> after;
  for (auto it = shadows + 1; it != rec.end() && it->rfind("set_pipeline", 0) != 0; ++it) {
    if (it->rfind("set_scissor", 0) == 0 || it->rfind("draw_indexed", 0) == 0) after.push_back(*it);
  }
  const auto s = render::frame::caster_scissor(r, 0, r.dynamic->layers[0].shadow_cells, view_proj(cases[0].camera),
                                               {0, 0, 64, 32});
  ASSERT_TRUE(s);
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after.front(), fmt::format("set_scissor {} {} {} {}", (*s)[0], (*s)[1], (*s)[2], (*s)[3]));
  EXPECT_EQ(after.back(), "set_scissor 0 0 64 32");
}

}  // namespace
