// What the renderer's pipelines draw, read back from small targets under Mesa: a terrain patch,
// a textured shape with and without a normal map, the sky with a sky sprite, alpha and additive
// sprites, the post-processing chain, a closed glass box and a caster's shadow on the ground, and
// through the renderer's own frame a moving shape's shadow.
// Colours are checked as ranges, not exact bytes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/render/frame.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/sky.hpp"
#include "bv_render/testing/files.hpp"
#include "bv_render/testing/headless.hpp"
#include "bv_render/testing/scene_view.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace render = bv_render::render;
namespace scene = bv_render::scene;
namespace dts = bv_assets::dts;
using bv_assets::math::Vec3;
using bv_render::testing::SceneView;

constexpr std::uint32_t kSize = 64;
constexpr float kDown = -1.565f;  // looking (almost) straight down

gpu::Device& device() {
  static auto g = bv_render::testing::headless_gpu();
  if (!g) ADD_FAILURE() << g.error();
  return *g->device;
}

scene::Image solid(std::array<std::uint8_t, 4> rgba, std::uint32_t size = 512) {
  scene::Image image(std::size_t{size} * size * 4);
  for (std::size_t i = 0; i < image.size(); i += 4) std::memcpy(&image[i], rgba.data(), 4);
  return image;
}

// A flat 200 x 200 m terrain at z = 0 of one material, white lightmap, blue fog from 1000 m.
scene::Scene flat_scene(std::array<std::uint8_t, 4> ground) {
  scene::Scene s = scene::Scene::empty();
  const std::array<float, 3> up{0, 0, 1};
  s.terrain_vertices = {{{-100, -100, 0}, up, {0, 0}}, {{100, -100, 0}, up, {2, 0}},
                        {{100, 100, 0}, up, {2, 2}}, {{-100, 100, 0}, up, {0, 2}}};
  s.terrain_indices = {0, 1, 2, 0, 2, 3};
  s.terrain_size = 2;
  s.origin = -100.0f;
  s.square_size = 100.0f;
  s.alpha_lo = solid({255, 0, 0, 0}, 2);
  s.alpha_hi = solid({0, 0, 0, 0}, 2);
  s.materials = {solid(ground), solid({128, 128, 128, 255})};
  s.sun_dir = {0, 0, 1};
  s.sun_color = {0.7f, 0.7f, 0.7f, 1};
  s.ambient = {0.3f, 0.3f, 0.3f, 1};
  s.fog_color = {0, 0, 1, 1};
  s.fog_distance = 1000.0f;
  s.visible_distance = 2000.0f;
  return s;
}

struct Picture {
  std::vector<std::uint8_t> rgba;
  std::array<int, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * kSize + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

SceneView at(Vec3 position, float yaw, float pitch) {
  SceneView view;
  view.camera = {position, yaw, pitch};
  return view;
}

Picture draw(render::Renderer& r, const SceneView& view) {
  auto target = gpu::render_target(device(), "picture", kSize, kSize, gpu::TextureFormat::rgba8_unorm_srgb);
  EXPECT_TRUE(target) << target.error();
  const auto drawn = bv_render::testing::draw_scene(device(), r, *target, view);
  EXPECT_TRUE(drawn) << drawn.error();
  auto bytes = gpu::read_rgba(device(), *target, kSize, kSize);
  EXPECT_TRUE(bytes) << bytes.error();
  return {bytes ? *bytes : std::vector<std::uint8_t>(kSize * kSize * 4)};
}

// A frame through the renderer's own pass chain, over the whole target, cleared.
Picture draw_frame(render::Renderer& r, const render::view::Camera& camera) {
  auto bytes = bv_render::testing::view_pixels(device(), r, camera, kSize);
  EXPECT_TRUE(bytes) << bytes.error();
  return {bytes ? *bytes : std::vector<std::uint8_t>(kSize * kSize * 4)};
}

render::Renderer build(const scene::Scene& s, const render::RenderSettings& settings = {}) {
  auto r = render::Renderer::new_with_settings(device(), gpu::TextureFormat::rgba8_unorm_srgb, s, settings);
  if (!r) ADD_FAILURE() << r.error();
  return std::move(*r);
}

MATCHER_P2(Near, want, tolerance, "") {
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(arg[i] - want[i]) > tolerance) return false;
  }
  return true;
}


bv_render::shapes::Mat4 translation(float x, float y, float z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

void write_texture(const std::filesystem::path& path, std::array<std::uint8_t, 4> rgba) {
  bv_render::testing::write_png(path, bv_render::testing::solid_image(8, 8, 4, rgba));
}

TEST(RenderPixels, TerrainPatchShowsItsMaterialAndTheFogAboveTheHorizon) {
  render::Renderer r = build(flat_scene({200, 40, 40, 255}));
  const Picture down = draw(r, at({0, 0, 50}, 0, kDown));
  EXPECT_THAT(down.at(32, 32), Near(std::array<int, 3>{200, 40, 40}, 12));
  // Looking level from 5 m: the upper half is empty (fog colour), the lower half the ground.
  const Picture level = draw(r, at({0, 0, 5}, 0, 0));
  EXPECT_THAT(level.at(32, 4), Near(std::array<int, 3>{0, 0, 255}, 2));
  EXPECT_THAT(level.at(32, 60), Near(std::array<int, 3>{200, 40, 40}, 14));
}

// The terrain's stages evaluate only the fog bands a scene uses: a scene whose second band
// holds the ground (the first lies far above) fogs it, drawn by a renderer built for it and by one
// that drew a scene without bands before, through the bake and by the per-pixel blend.
TEST(RenderPixels, EveryFogBandTheSceneUsesFogsTheGround) {
  const auto with_bands = [](std::vector<scene::FogVolume> bands) {
    scene::Scene s = flat_scene({200, 40, 40, 255});
    bv_render::testing::grid_terrain(s, -100.0f, 50.0f, 4);  // in tiles, as the frame draws it
    s.fog_volumes = std::move(bands);
    return s;
  };
  const scene::Scene clear = with_bands({});
  // Visible distance 20 m between heights -10 and 10: ground 35 m off is fully fogged.
  const scene::Scene banded = with_bands({{5000.0f, 200.0f, 300.0f}, {20.0f, -10.0f, 10.0f}});
  // From 5 m up, level: row 40 of 64 is ground about 35 m away, row 62 ground about 9 m away.
  const render::view::Camera camera{{0, 0, 5}, 0.0f, 0.0f};
  render::RenderSettings per_pixel;
  per_pixel.extras.normal_maps = true;
  for (const auto& [settings, bake] : {std::pair{render::RenderSettings{}, true}, std::pair{per_pixel, false}}) {
    SCOPED_TRACE(bake ? "bake" : "per-pixel blend");
    render::Renderer r = build(clear, settings);
    ASSERT_EQ(r.terrain_bake != nullptr, bake);
    EXPECT_THAT(draw_frame(r, camera).at(32, 40), Near(std::array<int, 3>{200, 40, 40}, 14));
    const auto placed = r.set_scene(device(), banded);
    ASSERT_TRUE(placed) << placed.error();
    const Picture fogged = draw_frame(r, camera);
    EXPECT_THAT(fogged.at(32, 40), Near(std::array<int, 3>{0, 0, 255}, 2));
    // Nearer ground shows through the band's haze.
    EXPECT_GT(fogged.at(32, 62)[0], 40);
    render::Renderer own = build(banded, settings);
    EXPECT_EQ(draw_frame(own, camera).rgba, fogged.rgba);
  }
}

// Ground that blends one, two, three and many materials: tiles drawn with the pipelines that read
// fewer materials give the picture of the pipeline that reads them all, to the byte.
TEST(RenderPixels, TilesThatBlendFewMaterialsLookAsWithTheFullBlend) {
  scene::Scene s = flat_scene({0, 0, 0, 255});
  constexpr std::uint32_t kSquares = 16, kMaps = 32;
  const std::array<float, 3> up{0, 0, 1};
  s.terrain_vertices.clear();
  s.terrain_indices.clear();
  s.origin = -32.0f;
  s.square_size = 4.0f;
  s.terrain_block = {8, kSquares};
  s.terrain_size = kMaps;
  for (std::uint32_t j = 0; j <= kSquares; ++j) {
    for (std::uint32_t i = 0; i <= kSquares; ++i) {
      s.terrain_vertices.push_back({{-32.0f + 4.0f * static_cast<float>(i), -32.0f + 4.0f * static_cast<float>(j), 0.0f},
                                    up,
                                    {static_cast<float>(i + 8), static_cast<float>(j + 8)}});
    }
  }
  for (std::uint32_t j = 0; j < kSquares; ++j) {
    for (std::uint32_t i = 0; i < kSquares; ++i) {
      const std::uint32_t a = j * (kSquares + 1) + i, b = a + kSquares + 1;
      s.terrain_indices.insert(s.terrain_indices.end(), {a, a + 1, b + 1, a, b + 1, b});
    }
  }
  // Grid x up to 17: material 0 alone below y 18, beside material 1 on alternate rows above it;
  // from x 20 on, a different mix of six at each point below y 14, material 0 alone up to y 17
  // and above that materials 0, 1 and 2 (the tiles count the ring of points around them too).
  s.alpha_lo.assign(std::size_t{kMaps} * kMaps * 4, 0);
  s.alpha_hi.assign(std::size_t{kMaps} * kMaps * 4, 0);
  for (std::uint32_t y = 0; y < kMaps; ++y) {
    for (std::uint32_t x = 0; x < kMaps; ++x) {
      const std::size_t at = (std::size_t{y} * kMaps + x) * 4;
      const auto weigh = [&](std::uint32_t m, std::uint8_t w) { (m < 4 ? s.alpha_lo : s.alpha_hi)[at + m % 4] = w; };
      if (x < 20 || y >= 14) {
        weigh(0, 255);
        if (y >= 18 && y % 2 == 0) weigh(1, 120);
        if (x >= 20 && y >= 18 && x % 3 != 0) weigh(2, 90);
      } else {
        for (std::uint32_t k = 0; k < 6; ++k) weigh((x * 3 + y + k) % 8, static_cast<std::uint8_t>(40 + 30 * k));
      }
    }
  }
  s.materials.clear();
  for (std::uint8_t m = 0; m < 8; ++m) {
    s.materials.push_back(solid({static_cast<std::uint8_t>(30 * m), static_cast<std::uint8_t>(250 - 25 * m),
                                 static_cast<std::uint8_t>(m % 2 == 0 ? 60 : 200), 255}));
  }
  render::Renderer r = build(s);
  // The pipelines per blend draw the terrain when it is not baked (the bake is kept alive, as
  // the group-0 bind group names it).
  const auto bake = std::move(r.terrain_bake);
  std::array<int, 9> tiles_of{};
  for (const auto& t : r.terrain_chunks.levels.at(0)) ++tiles_of[std::min<std::size_t>(t.tile.materials, 8)];
  EXPECT_EQ(tiles_of[1], 1);
  EXPECT_EQ(tiles_of[2], 1);
  EXPECT_EQ(tiles_of[3], 1);
  EXPECT_EQ(tiles_of[1] + tiles_of[2] + tiles_of[3] + tiles_of[5] + tiles_of[6] + tiles_of[7] + tiles_of[8], 4);
  const render::view::Camera camera{{0, 0, 55}, 0.0f, kDown};
  const Picture fewer = draw_frame(r, camera);
  const auto blend_all = [&](std::uint8_t materials) {
    for (auto& level : r.terrain_chunks.levels) {
      for (auto& c : level) c.tile.materials = materials;
    }
  };
  blend_all(8);
  const Picture full = draw_frame(r, camera);
  EXPECT_EQ(fewer.rgba, full.rgba);
  // Where a point blends more, one material is not the same picture.
  blend_all(1);
  EXPECT_NE(draw_frame(r, camera).rgba, full.rgba);
  // Every corner of the picture is ground, of more than one colour.
  EXPECT_NE(full.at(4, 4), full.at(60, 60));
  EXPECT_NE(full.at(4, 60), full.at(4, 4));
}

// A scene whose weight maps weigh only some of the eight materials is drawn by colour pipelines
// that pick and read only those (and only the weight maps that hold them): to the byte the
// picture of the pipelines that read all eight, with normal maps, for blends of one to six.
TEST(RenderPixels, PipelinesForTheMaterialsASceneWeighsDrawAsThoseForAllEight) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> weighed;
  };
  const Case cases[] = {{"the first map's only", {0, 1, 2}},
                        {"the second map's only", {5, 6}},
                        {"on both maps", {1, 3, 6}},
                        {"six of eight", {0, 1, 2, 4, 5, 7}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Scene s = flat_scene({0, 0, 0, 255});
    constexpr std::uint32_t kSquares = 16;
    bv_render::testing::grid_terrain(s, -32.0f, 4.0f, kSquares);
    s.terrain_size = kSquares;
    s.alpha_lo.assign(std::size_t{kSquares} * kSquares * 4, 0);
    s.alpha_hi.assign(std::size_t{kSquares} * kSquares * 4, 0);
    std::uint8_t mask = 0;
    for (std::uint32_t y = 0; y < kSquares; ++y) {
      for (std::uint32_t x = 0; x < kSquares; ++x) {
        const std::size_t at = (std::size_t{y} * kSquares + x) * 4;
        for (const std::uint32_t m : c.weighed) {
          // About a quarter of the materials weigh nothing at each point, the rest differently.
          if ((x + 2 * y + m) % 4 == 0) continue;
          (m < 4 ? s.alpha_lo : s.alpha_hi)[at + m % 4] = static_cast<std::uint8_t>(30 + (x * 7 + y * 3 + 40 * m) % 220);
          mask = static_cast<std::uint8_t>(mask | (1u << m));
        }
      }
    }
    s.materials.clear();
    for (std::uint8_t m = 0; m < 8; ++m) {
      s.materials.push_back(solid({static_cast<std::uint8_t>(30 * m), static_cast<std::uint8_t>(250 - 25 * m),
                                   static_cast<std::uint8_t>(m % 2 == 0 ? 60 : 200), 255}));
    }
    render::RenderSettings settings;
    settings.extras.normal_maps = true;
    settings.extras.normal_strength = 1.0f;
    render::Renderer r = build(s, settings);
    ASSERT_TRUE(r.terrain_pipelines);
    EXPECT_EQ(r.terrain_pipelines->weighed, mask);
    const render::view::Camera camera{{0, 0, 55}, 0.0f, kDown};
    const Picture own = draw_frame(r, camera);
    const render::setup::RenderContext ctx{device(), r.settings, r.colour_format};
    auto all = render::terrain::pipelines(ctx, r.terrain_pipelines->fog_bands, 0xFF);
    ASSERT_TRUE(all) << all.error();
    r.terrain_pipelines = std::make_unique<render::terrain::Pipelines>(std::move(*all));
    EXPECT_EQ(draw_frame(r, camera).rgba, own.rgba);
    // The ground is a blend of several colours.
    EXPECT_NE(own.at(4, 4), own.at(60, 60));
    EXPECT_NE(own.at(4, 60), own.at(60, 4));
  }
}

// Ground beyond the detail map's reach is drawn without it, to the byte the picture of the
// pipelines that read it, by the per-pixel blend and through the bake alike; nearer, the map
// shows.
TEST(RenderPixels, GroundBeyondTheDetailMapsReachLooksAsWithIt) {
  scene::Scene s = flat_scene({120, 140, 90, 255});
  bv_render::testing::grid_terrain(s, -100.0f, 5.0f, 40);
  s.detail = scene::Image(std::size_t{512} * 512 * 4);
  for (std::size_t p = 0; p < std::size_t{512} * 512; ++p) {
    const std::uint8_t v = ((p % 512) / 128 + (p / 512) / 128) % 2 == 0 ? 60 : 196;
    std::memset(&(*s.detail)[p * 4], v, 3);
    (*s.detail)[p * 4 + 3] = 255;
  }
  render::Renderer r = build(s);
  // The bake would draw the terrain otherwise (it is kept alive, as the group-0 bind group names it).
  const auto bake = std::move(r.terrain_bake);
  // From 6 m straight down every tile in view is near; from 40 m up, looking ahead and down,
  // the view holds tiles on both sides of the reach.
  const render::view::Camera near{{0, 0, 6}, 0.0f, kDown}, ahead{{0, 0, 40}, 0.0f, -0.5f};
  std::array<int, 2> tiles{};
  for (const auto& t : r.terrain_chunks.levels.at(0)) ++tiles[render::terrain::detail_shows(t.tile, {0, 0, 40}) ? 1 : 0];
  EXPECT_GT(tiles[0], 0);
  EXPECT_GT(tiles[1], 0);
  const Picture near_with = draw_frame(r, near);
  int darkest = 255, lightest = 0;
  for (std::size_t i = 1; i < near_with.rgba.size(); i += 4) {
    darkest = std::min<int>(darkest, near_with.rgba[i]);
    lightest = std::max<int>(lightest, near_with.rgba[i]);
  }
  EXPECT_GT(lightest - darkest, 40) << "the detail map shows near";
  const Picture ahead_mixed = draw_frame(r, ahead);
  // With no pipelines without it, every tile is drawn with the detail map.
  r.terrain_pipelines->without_detail.clear();
  EXPECT_EQ(draw_frame(r, ahead).rgba, ahead_mixed.rgba);
  EXPECT_EQ(draw_frame(r, near).rgba, near_with.rgba);
  render::Renderer baked = build(s);
  ASSERT_TRUE(baked.terrain_bake);
  // The bake draws the tiles on either side of the reach in a run each.
  const auto runs = [&] {
    const auto vp = ahead.view_proj_near(1.0f, baked.constants.near_plane, baked.constants.far_plane, 60.0f);
    return render::frame::terrain_view(baked, vp, ahead.position, {}).draws.size();
  };
  EXPECT_EQ(runs(), 2u);
  const Picture baked_mixed = draw_frame(baked, ahead);
  baked.terrain_bake->without_detail.clear();
  EXPECT_EQ(runs(), 1u);
  EXPECT_EQ(draw_frame(baked, ahead).rgba, baked_mixed.rgba);
}

class ShapePixels : public ::testing::Test {
 protected:
  scene::Scene with_plate(bool tilted_normals) {
    write_texture(dir_ / "shapes" / "plate.png", {40, 180, 40, 255});
    if (tilted_normals) write_texture(dir_ / "shapes" / "plate.normal.png", {250, 128, 150, 255});
    bv_render::testing::write_shape(dir_ / "shapes" / "plate.dts", bv_render::testing::plate_shape(5.0f, 0.0f));
    scene::Scene s = flat_scene({200, 40, 40, 255});
    s.shapes = bv_render::shapes::ShapeSet::load({{translation(0, 0, 1), dir_ / "shapes" / "plate.dts"}});
    return s;
  }
  bv_base::testing::TempDir dir_{"render-shape"};
};

TEST_F(ShapePixels, TexturedPlateIsLitAndItsNormalMapChangesTheShading) {
  render::RenderSettings settings;
  const scene::Scene flat = with_plate(false);
  ASSERT_EQ(flat.shapes.instances.size(), 1u);
  render::Renderer plain = build(flat, settings);
  ASSERT_TRUE(plain.static_mesh);
  const auto lit = draw(plain, at({0, 0, 12}, 0, kDown)).at(32, 32);
  // Ambient 0.3 + sun 0.7 straight above: fully lit, the texture's own colour.
  EXPECT_THAT(lit, Near(std::array<int, 3>{40, 180, 40}, 10));

  settings.extras.normal_maps = true;
  settings.extras.normal_strength = 1.0f;
  const scene::Scene tilted = with_plate(true);
  render::Renderer mapped = build(tilted, settings);
  const auto relief = draw(mapped, at({0, 0, 12}, 0, kDown)).at(32, 32);
  EXPECT_GT(relief[1], 60);   // still the texture
  EXPECT_LT(relief[0], relief[1]);
  EXPECT_GT(std::abs(relief[1] - lit[1]), 8) << "the tilted normal map changes the light";
}

// A frame leaves out the static instances that lie wholly outside its view, but not one whose
// position lies outside while its shape reaches in: the edge of a wide plate placed beside the
// view still shows at the view's side.
TEST_F(ShapePixels, AStaticShapeReachingIntoTheViewFromBesideItIsDrawn) {
  write_texture(dir_ / "shapes" / "plate.png", {40, 180, 40, 255});
  bv_render::testing::write_shape(dir_ / "shapes" / "plate.dts", bv_render::testing::plate_shape(10.0f, 0.0f));
  scene::Scene s = flat_scene({200, 40, 40, 255});
  // Seen from 11 m above it at 60 degrees, the plate's level shows 6.35 m to each side of the
  // centre: the plate's position (16, 0) lies far outside, its near edge (6, 0) just inside.
  s.shapes = bv_render::shapes::ShapeSet::load({{translation(16.0f, 0, 1), dir_ / "shapes" / "plate.dts"}});
  render::Renderer r = build(s);
  const render::view::Camera above{{0, 0, 12}, 0, kDown};
  const Picture picture = draw_frame(r, above);
  EXPECT_THAT(picture.at(63, 32), Near(std::array<int, 3>{40, 180, 40}, 10)) << "the plate's edge";
  EXPECT_THAT(picture.at(40, 32), Near(std::array<int, 3>{0, 0, 255}, 10)) << "the fog beside it";
}

// A renderer without normal maps builds its shape pipelines without the normal-map reads: the
// same picture as the pipelines with them at strength 0, for opaque, translucent and additive
// parts (the strength at 1 shows that the map would change it).
TEST_F(ShapePixels, PipelinesWithoutNormalMapsDrawAsThoseWithThemAtStrengthZero) {
  write_texture(dir_ / "shapes" / "pane.png", {200, 200, 60, 140});
  write_texture(dir_ / "shapes" / "pane.normal.png", {60, 128, 200, 255});
  write_texture(dir_ / "shapes" / "glow.png", {90, 40, 160, 255});
  write_texture(dir_ / "shapes" / "glow.normal.png", {128, 250, 150, 255});
  bv_render::testing::write_shape(dir_ / "shapes" / "pane.dts", bv_render::testing::box_shape(1.5f, "pane", 0x10));
  bv_render::testing::write_shape(dir_ / "shapes" / "glow.dts", bv_render::testing::box_shape(1.5f, "glow", 0x8));
  scene::Scene s = with_plate(true);
  s.sun_dir = {0.6f, 0.0f, 0.8f};
  s.shapes = bv_render::shapes::ShapeSet::load({{translation(0, 0, 1), dir_ / "shapes" / "plate.dts"},
                                                {translation(-4, 3, 1), dir_ / "shapes" / "pane.dts"},
                                                {translation(4, 3, 1), dir_ / "shapes" / "glow.dts"}});
  ASSERT_EQ(s.shapes.instances.size(), 3u);
  const render::view::Camera camera{{0, -9, 14}, 0.0f, -0.9f};
  render::RenderSettings settings;
  render::Renderer without = build(s, settings);
  const Picture plain = draw_frame(without, camera);
  settings.extras.normal_maps = true;
  settings.extras.normal_strength = 0.0f;
  render::Renderer with = build(s, settings);
  EXPECT_EQ(draw_frame(with, camera).rgba, plain.rgba);
  settings.extras.normal_strength = 1.0f;
  render::Renderer mapped = build(s, settings);
  EXPECT_NE(draw_frame(mapped, camera).rgba, plain.rgba);
}

TEST(RenderPixels, SkyShowsItsFacesAndASpriteAboveTheHorizonFog) {
  scene::Scene s = flat_scene({200, 40, 40, 255});
  s.sky_faces.assign(5, solid({30, 60, 200, 255}));
  s.sky_vertices = bv_render::sky::sky_mesh();
  s.sky_sprites.push_back({solid({250, 230, 30, 255}), {0.0f, 0.6f, 0.8f}, 0.15f});
  render::Renderer r = build(s);
  ASSERT_TRUE(r.sky);
  const Picture up = draw(r, at({0, 0, 50}, 0, std::asin(0.8f)));
  EXPECT_THAT(up.at(32, 32), Near(std::array<int, 3>{250, 230, 30}, 8));
  EXPECT_THAT(up.at(3, 3), Near(std::array<int, 3>{30, 60, 200}, 8));
  // At the horizon the sky is fog-coloured.
  const Picture level = draw(r, at({0, 0, 500}, 0, 0));
  EXPECT_THAT(level.at(32, 31), Near(std::array<int, 3>{0, 0, 255}, 24));
}

// A scene set in place of another takes over the textures and sky pipeline made from the same
// pictures and draws as a renderer made for it alone: materials, sky faces, the number of sky
// sprites and the detail map each change and stay from one scene to the next.
TEST(RenderPixels, ASceneSetInPlaceOfAnotherDrawsAsARendererOfItsOwn) {
  const auto sky = [](scene::Scene s, std::array<std::uint8_t, 4> faces, bool sprite) {
    bv_render::testing::grid_terrain(s, -100.0f, 50.0f, 4);  // in tiles, as the frame draws it
    s.sky_faces.assign(5, solid(faces));
    s.sky_vertices = bv_render::sky::sky_mesh();
    if (sprite) s.sky_sprites.push_back({solid({250, 230, 30, 255}), {0.0f, 0.95f, 0.312f}, 0.2f});
    return s;
  };
  const scene::Scene a = sky(flat_scene({200, 40, 40, 255}), {30, 60, 200, 255}, true);
  scene::Scene b = sky(flat_scene({40, 200, 40, 255}), {220, 120, 20, 255}, false);
  b.detail = solid({70, 70, 70, 255});
  const scene::Scene c = sky(flat_scene({200, 40, 40, 255}), {220, 120, 20, 255}, true);
  // Ground below (its near part within the detail map's reach), sky and the sprite above.
  const render::view::Camera camera{{0, 0, 20}, 0.0f, -0.1f};
  const render::RenderSettings settings;
  const auto alone = [&](const scene::Scene& s) {
    render::Renderer own = build(s, settings);
    return draw_frame(own, camera).rgba;
  };
  const auto picture_a = alone(a), picture_b = alone(b), picture_c = alone(c);
  EXPECT_NE(picture_a, picture_b);
  EXPECT_NE(picture_a, picture_c);
  EXPECT_NE(picture_b, picture_c);

  render::Renderer r = build(b, settings);
  const std::pair<const scene::Scene*, const std::vector<std::uint8_t>*> turns[] = {
      {&a, &picture_a}, {&b, &picture_b}, {&a, &picture_a}, {&a, &picture_a}, {&c, &picture_c}, {&b, &picture_b}};
  for (std::size_t i = 0; i < std::size(turns); ++i) {
    const auto placed = r.set_scene(device(), *turns[i].first);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(draw_frame(r, camera).rgba, *turns[i].second) << "turn " << i;
  }
}

class SpritePixels : public ::testing::Test {
 protected:
  bv_render::sprites::Sprite sprite(std::array<float, 4> colour, float distance,
                                    bv_render::sprites::SpriteBlend blend) {
    write_texture(dir_ / "spot.png", {255, 255, 255, 255});
    bv_render::sprites::Sprite s;
    s.texture = dir_ / "spot.png";
    s.colour = colour;
    s.position = {0, distance, 0};
    s.size = distance;
    s.blend = blend;
    return s;
  }
  bv_base::testing::TempDir dir_{"render-sprites"};
};

TEST_F(SpritePixels, AlphaSpriteBlendsAndAdditiveSpriteAdds) {
  auto r = render::Renderer::objects_only(device(), gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(r) << r.error();
  SceneView view = at({0, 0, 0}, 0, 0);
  view.sprites = {sprite({1, 0, 0, 0.5f}, 10, bv_render::sprites::SpriteBlend::Alpha)};
  const auto half_red = draw(*r, view).at(32, 32);
  // Half of linear red over black: 0.5 linear, about 188 in sRGB.
  EXPECT_THAT(half_red, Near(std::array<int, 3>{188, 0, 0}, 10));
  view.sprites.push_back(sprite({0, 1, 0, 1}, 8, bv_render::sprites::SpriteBlend::Additive));
  const auto both = draw(*r, view).at(32, 32);
  EXPECT_THAT(both, Near(std::array<int, 3>{188, 255, 0}, 10));
  // Outside both quads: the clear colour.
  EXPECT_THAT(draw(*r, view).at(1, 1), Near(std::array<int, 3>{0, 0, 0}, 1));
}

TEST_F(SpritePixels, PostChainKeepsFlatGroundAndBloomsAHighlight) {
  render::RenderSettings plain;
  render::RenderSettings post;
  post.extras = {1.0f, 0.0f, 2.0f, 2, 0, false, true, false};
  const scene::Scene s = flat_scene({150, 150, 150, 255});
  render::Renderer without = build(s, plain);
  render::Renderer with = build(s, post);
  ASSERT_TRUE(with.post);
  SceneView ground = at({0, 0, 20}, 0, kDown);
  const auto a = draw(without, ground).at(20, 40);
  const auto b = draw(with, ground).at(20, 40);
  // Flat open ground is not occluded, and nothing there is bright enough to bloom.
  EXPECT_THAT(b, Near(a, 12));
  // A bright additive sprite (boosted 1.8 with HDR) is clipped softly below white and glows
  // beyond its edge; without HDR nothing glows.
  SceneView highlight = at({0, 0, 20}, 0, kDown);
  auto spot = sprite({1, 1, 1, 1}, 0, bv_render::sprites::SpriteBlend::Additive);
  spot.position = {0, 0, 1};
  spot.size = 3;
  highlight.sprites = {spot};
  const Picture lit = draw(with, highlight);
  const Picture flat = draw(without, highlight);
  EXPECT_GE(lit.at(32, 32)[0], 240);
  const std::uint32_t beside = 32 + 9;  // about 1 m beyond the quad's edge
  EXPECT_GT(lit.at(beside, 32)[0], flat.at(beside, 32)[0] + 3);
}

// Post-processing reads a picture of the viewport's own size texel for texel, and filters one
// drawn at a lower render scale: the blue block's edge on the red ground, hard in the picture,
// comes out with blended pixels only when scaled up.
TEST(RenderPixels, PostChainFiltersOnlyAScaledPicture) {
  bv_base::testing::TempDir dir{"render-post-scale"};
  write_texture(dir / "block" / "stone.png", {40, 40, 200, 255});
  bv_render::testing::write_shape(dir / "block" / "block.dts", bv_render::testing::box_shape(3.0f, "stone", 0));
  scene::Scene s = flat_scene({200, 40, 40, 255});
  s.terrain_block = {0, 1};
  s.shapes = bv_render::shapes::ShapeSet::load({{translation(0, 0, 0), dir / "block" / "block.dts"}});
  for (const float scale : {1.0f, 0.5f}) {
    SCOPED_TRACE(scale);
    render::RenderSettings settings;
    settings.extras.hdr = true;
    settings.extras.bloom = 0.0f;
    settings.render_scale = scale;
    render::Renderer r = build(s, settings);
    ASSERT_TRUE(r.post);
    const Picture picture = draw_frame(r, {{0, 0, 20}, 0, kDown});
    int blended = 0;
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const auto p = picture.at(x, 32);
      blended += p[0] > 80 && p[2] > 80;
    }
    if (scale < 1.0f) {
      EXPECT_GT(blended, 0);
    } else {
      EXPECT_EQ(blended, 0);
    }
  }
}

// The pixel a world point lands on in a view of the test size.
std::pair<std::uint32_t, std::uint32_t> pixel_of(const SceneView& view, Vec3 p) {
  const auto m = view.camera.view_proj_near(1.0f, 0.5f, 2400.0f, view.fov_deg);
  const auto c = render::view::transform(m, p);
  const float x = (c[0] / c[3] * 0.5f + 0.5f) * kSize, y = (0.5f - c[1] / c[3] * 0.5f) * kSize;
  return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
}

// The sky's pipeline draws as many sprites as the sky has: none leaves the faces, and of two
// the second is blended over the first where they overlap.
TEST(RenderPixels, SkyDrawsNoneOneOrTwoSpritesInOrder) {
  const Vec3 dir{0.0f, 0.6f, 0.8f};
  const std::array<std::uint8_t, 4> yellow{250, 230, 30, 255}, green{20, 220, 60, 255};
  struct Case {
    std::vector<std::array<std::uint8_t, 4>> sprites;
    std::array<int, 3> centre;
  };
  const Case cases[] = {{{}, {30, 60, 200}}, {{yellow}, {250, 230, 30}}, {{yellow, green}, {20, 220, 60}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sprites.size());
    scene::Scene s = flat_scene({200, 40, 40, 255});
    s.sky_faces.assign(5, solid({30, 60, 200, 255}));
    s.sky_vertices = bv_render::sky::sky_mesh();
    // The second sprite is smaller: around it the first one shows.
    for (std::size_t k = 0; k < c.sprites.size(); ++k) s.sky_sprites.push_back({solid(c.sprites[k]), dir, k == 0 ? 0.3f : 0.1f});
    render::Renderer r = build(s);
    ASSERT_TRUE(r.sky);
    const Picture up = draw(r, at({0, 0, 50}, 0, std::asin(0.8f)));
    EXPECT_THAT(up.at(32, 32), Near(c.centre, 8));
    EXPECT_THAT(up.at(32, 20), Near(c.sprites.empty() ? c.centre : std::array<int, 3>{250, 230, 30}, 8));
    EXPECT_THAT(up.at(1, 1), Near(std::array<int, 3>{30, 60, 200}, 8));
  }
}

TEST(RenderPixels, PointLightBrightensTheGroundNearIt) {
  render::Renderer r = build(flat_scene({100, 100, 100, 255}));
  SceneView view = at({0, 0, 30}, 0, kDown);
  const auto dark = draw(r, view).at(32, 32);
  view.lights = {{{0, 0, 3}, 10.0f, {1.0f, 0.2f, 0.0f}}};
  const Picture lit = draw(r, view);
  EXPECT_GT(lit.at(32, 32)[0], dark[0] + 40);
  EXPECT_LT(lit.at(32, 32)[2], dark[2] + 6);
  EXPECT_THAT(lit.at(1, 1), Near(dark, 6)) << "beyond the light's radius";
}

// The ground no point light reaches is drawn without the lights, to the byte the picture of
// ground drawn with all of them, by the per-pixel blend and through the bake alike; the second
// light lies 3 m beside a tile (40 m square) and lights its edge. The reference adds a black light
// over the whole map: it reaches every chunk and adds exactly nothing.
TEST(RenderPixels, GroundNoPointLightReachesLooksAsDrawnWithTheLights) {
  scene::Scene s = flat_scene({120, 140, 90, 255});
  bv_render::testing::grid_terrain(s, -100.0f, 5.0f, 40);
  const render::view::Camera camera{{0, -30, 40}, 0.0f, -0.7f};
  const std::vector<render::PointLight> lights{{{0, 0, 3}, 8.0f, {1.0f, 0.2f, 0.0f}},
                                               {{-23, 30, 2}, 5.0f, {0.0f, 0.5f, 1.0f}}};
  std::vector<render::PointLight> everywhere = lights;
  everywhere.push_back({{0, 0, 0}, 1000.0f, {0.0f, 0.0f, 0.0f}});
  render::RenderSettings per_pixel;
  per_pixel.extras.normal_maps = true;
  for (const auto& [settings, bake] : {std::pair{per_pixel, false}, std::pair{render::RenderSettings{}, true}}) {
    SCOPED_TRACE(bake ? "bake" : "per-pixel blend");
    render::Renderer r = build(s, settings);
    ASSERT_EQ(r.terrain_bake != nullptr, bake);
    const Picture dark = draw_frame(r, camera);
    r.set_point_lights(lights);
    const auto vp = camera.view_proj_near(1.0f, r.constants.near_plane, r.constants.far_plane, 60.0f);
    const auto draws = render::frame::terrain_view(r, vp, camera.position, {}).draws;
    const auto unlit = [](const render::frame::TerrainDraw& d) { return d.unlit; };
    EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), unlit)) << "ground beyond the lights";
    EXPECT_FALSE(std::all_of(draws.begin(), draws.end(), unlit)) << "ground under them";
    const Picture lit = draw_frame(r, camera);
    EXPECT_NE(lit.rgba, dark.rgba) << "the lights show";
    r.set_point_lights(everywhere);
    const auto all = render::frame::terrain_view(r, vp, camera.position, {}).draws;
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), unlit));
    EXPECT_EQ(draw_frame(r, camera).rgba, lit.rgba);
  }
}

class AmbientOcclusion : public ::testing::Test {
 protected:
  bv_base::testing::TempDir dir_{"render-ssao"};
};

// The occlusion darkens the ground at the foot of a wall only, alone and with the bloom, whose
// highlights and occlusion the composite reads from one picture.
TEST_F(AmbientOcclusion, DarkensTheGroundAtTheFootOfAWallOnly) {
  write_texture(dir_ / "block" / "stone.png", {150, 150, 150, 255});
  bv_render::testing::write_shape(dir_ / "block" / "block.dts", bv_render::testing::box_shape(3.0f, "stone", 0));
  scene::Scene s = flat_scene({150, 150, 150, 255});
  s.shapes = bv_render::shapes::ShapeSet::load({{translation(0, 0, 0), dir_ / "block" / "block.dts"}});
  const SceneView view = at({0, -14, 10}, 0, -0.6f);
  const auto [fx, fy] = pixel_of(view, {0, -3.3f, 0});  // the ground at the foot of the wall
  const auto [ox, oy] = pixel_of(view, {-4, -8, 0});    // open ground away from it
  for (const bool hdr : {false, true}) {
    SCOPED_TRACE(hdr ? "with the bloom" : "alone");
    render::RenderSettings plain;
    plain.extras.hdr = hdr;
    plain.extras.bloom = 0.7f;
    render::RenderSettings occluded = plain;
    occluded.extras.ssao = 2;
    occluded.extras.ao_strength = 2.0f;
    render::Renderer without = build(s, plain);
    render::Renderer with = build(s, occluded);
    const Picture a = draw(without, view);
    const Picture b = draw(with, view);
    EXPECT_LT(b.at(fx, fy)[0], a.at(fx, fy)[0] - 8) << "occluded at the foot";
    EXPECT_THAT(b.at(ox, oy), Near(a.at(ox, oy), 8)) << "open ground";
  }
}

// The occlusion fades in the fog of only the bands a scene uses: a renderer that drew
// a scene without bands, given one whose second band holds the wall's foot, draws it as a renderer
// built for it.
TEST_F(AmbientOcclusion, FadesInEveryFogBandTheSceneUses) {
  write_texture(dir_ / "block" / "stone.png", {150, 150, 150, 255});
  bv_render::testing::write_shape(dir_ / "block" / "block.dts", bv_render::testing::box_shape(3.0f, "stone", 0));
  scene::Scene clear = flat_scene({150, 150, 150, 255});
  clear.shapes = bv_render::shapes::ShapeSet::load({{translation(0, 0, 0), dir_ / "block" / "block.dts"}});
  scene::Scene banded = clear;
  // The first band lies far above; in the second, the foot of the wall about 15 m off is half fogged.
  banded.fog_volumes = {{5000.0f, 200.0f, 300.0f}, {30.0f, -10.0f, 10.0f}};
  render::RenderSettings occluded;
  occluded.extras.ssao = 2;
  occluded.extras.ao_strength = 2.0f;
  render::Renderer placed = build(clear, occluded);
  const SceneView view = at({0, -14, 10}, 0, -0.6f);
  const auto [fx, fy] = pixel_of(view, {0, -3.3f, 0});
  const Picture unfogged = draw(placed, view);
  ASSERT_TRUE(placed.set_scene(device(), banded));
  const Picture fogged = draw(placed, view);
  render::Renderer own = build(banded, occluded);
  EXPECT_EQ(fogged.rgba, draw(own, view).rgba);
  EXPECT_NE(fogged.at(fx, fy), unfogged.at(fx, fy)) << "the band fogs the foot of the wall";
}

// Fog hides the occlusion: where a band fogs the foot of the wall fully, the strongest occlusion
// draws it as none does, in the first band slot and in the second (behind one far above); with
// only the band far above, the foot is darkened.
TEST_F(AmbientOcclusion, IsHiddenWhereTheFogIsFull) {
  write_texture(dir_ / "block" / "stone.png", {150, 150, 150, 255});
  bv_render::testing::write_shape(dir_ / "block" / "block.dts", bv_render::testing::box_shape(3.0f, "stone", 0));
  scene::Scene s = flat_scene({150, 150, 150, 255});
  s.shapes = bv_render::shapes::ShapeSet::load({{translation(0, 0, 0), dir_ / "block" / "block.dts"}});
  const scene::FogVolume far_above{5000.0f, 200.0f, 300.0f};
  const scene::FogVolume thick{1.0f, -10.0f, 20.0f};  // holds the camera; 1 m of it fogs fully
  struct Case {
    const char* name;
    std::vector<scene::FogVolume> bands;
    bool hidden;
  };
  const Case cases[] = {{"band far above", {far_above}, false},
                        {"thick band first", {thick}, true},
                        {"thick band second", {far_above, thick}, true}};
  render::RenderSettings strong;
  strong.extras.ssao = 2;
  strong.extras.ao_strength = 2.0f;
  render::RenderSettings none = strong;
  none.extras.ao_strength = 0.0f;
  const SceneView view = at({0, -14, 10}, 0, -0.6f);
  const auto [fx, fy] = pixel_of(view, {0, -3.3f, 0});  // the ground at the foot of the wall
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.fog_volumes = c.bands;
    render::Renderer occluded = build(s, strong);
    render::Renderer plain = build(s, none);
    const auto shaded = draw(occluded, view).at(fx, fy);
    const auto unshaded = draw(plain, view).at(fx, fy);
    if (c.hidden) {
      EXPECT_THAT(shaded, Near(unshaded, 1));
    } else {
      EXPECT_LT(shaded[2], unshaded[2] - 8);
    }
  }
}

class GlassPixels : public ::testing::Test {
 protected:
  bv_base::testing::TempDir dir_{"render-glass"};
};

TEST_F(GlassPixels, ClosedBoxShowsItsOuterFacesOnly) {
  write_texture(dir_ / "box" / "brainglass.png", {250, 30, 30, 160});
  bv_render::testing::write_shape(dir_ / "box" / "box.dts", bv_render::testing::box_shape(3.0f, "brainglass", 0x4));
  scene::Scene s = flat_scene({40, 40, 220, 255});
  s.sun_dir = {0.6f, 0.0f, 0.8f};  // no sun glint straight back up
  s.shapes = bv_render::shapes::ShapeSet::load({{translation(0, 0, 2), dir_ / "box" / "box.dts"}});
  ASSERT_EQ(s.shapes.batches.size(), 1u);
  ASSERT_EQ(s.shapes.batches[0].glass, 1u);
  render::RenderSettings settings;
  settings.extras.glass_jar = true;
  render::Renderer r = build(s, settings);
  // From outside: the sunlit top face, glass tinted red over the (black) copy behind. The bottom
  // face, lit by ambient light only, would be far darker.
  const auto outside = draw(r, at({0, 0, 20}, 0, kDown)).at(32, 32);
  EXPECT_THAT(outside, Near(std::array<int, 3>{176, 20, 20}, 24));
  // From inside every face is a back face: zeroed, the blue ground shows through.
  const auto inside = draw(r, at({0, 0, 5}, 0, kDown)).at(32, 32);
  EXPECT_THAT(inside, Near(std::array<int, 3>{40, 40, 220}, 14));
}

TEST_F(GlassPixels, TheFrameCopiesTheSceneBehindGlass) {
  write_texture(dir_ / "box" / "brainglass.png", {250, 30, 30, 160});
  const auto box = dir_ / "box" / "box.dts";
  bv_render::testing::write_shape(box, bv_render::testing::box_shape(3.0f, "brainglass", 0x4));
  render::RenderSettings settings;
  settings.extras.glass_jar = true;
  const render::view::Camera camera{{0, 0, 20}, 0, kDown};
  // A static glass box copies the whole scene; a moving one the rectangle it can cover. Either
  // way the blue ground shows through the red glass where the frame without a copy saw black.
  scene::Scene s = flat_scene({40, 40, 220, 255});
  s.sun_dir = {0.6f, 0.0f, 0.8f};
  s.shapes = bv_render::shapes::ShapeSet::load({{translation(0, 0, 2), box}});
  render::Renderer fixed = build(s, settings);
  const auto through_static = draw_frame(fixed, camera).at(32, 32);
  EXPECT_GT(through_static[2], 80) << through_static[0] << " " << through_static[1];

  s.shapes = {};
  render::Renderer moving = build(s, settings);
  render::dynamic::DynamicInstance instance;
  instance.shape = box;
  instance.model = translation(0, 0, 2);
  ASSERT_TRUE(moving.set_dynamic_with(device(), std::span(&instance, 1), {}));
  const auto through_moving = draw_frame(moving, camera).at(32, 32);
  EXPECT_THAT(through_moving, Near(through_static, 12));
}

TEST(RenderPixels, CasterDarkensTheGroundUnderIt) {
  bv_base::testing::TempDir dir{"render-shadow"};
  bv_render::testing::write_shape(dir / "plate.dts", bv_render::testing::plate_shape(2.0f, 0.0f));
  write_texture(dir / "plate.png", {255, 255, 255, 255});
  render::Renderer r = build(flat_scene({180, 180, 180, 255}));
  const auto set = bv_render::shapes::ShapeSet::load({{translation(0, 0, 0), dir / "plate.dts"}});
  auto mesh = render::meshes::ShapeMesh::create(device(), *r.shape_pipelines, set);
  ASSERT_TRUE(mesh) << mesh.error();
  bv_render::shapes::InstanceData instance;
  instance.model = translation(0, 0, 10);
  instance.pose = {0xFFFFFFFFu, 0, 0, 0};
  auto buffer = device().create_buffer({"instances", sizeof(instance),
                                        gpu::buffer_usage::vertex | gpu::buffer_usage::copy_dst});
  ASSERT_TRUE(buffer);
  std::vector<std::uint8_t> raw(sizeof(instance));
  std::memcpy(raw.data(), &instance, sizeof(instance));
  ASSERT_TRUE(device().write_buffer(*buffer, 0, raw));

  SceneView view = at({0, 0, 30}, 0, kDown);
  view.caster = bv_render::testing::TestCaster{
      &*mesh, &*buffer, 0, {{0, 0, 10, 3}, {0, 0, -1, 20}, {1, 0, 0, 1}, {0, 1, 0, 0}}};
  const Picture shadowed = draw(r, view);
  EXPECT_LT(shadowed.at(32, 32)[0], 40) << "under the caster";
  EXPECT_THAT(shadowed.at(4, 32), Near(std::array<int, 3>{180, 180, 180}, 12)) << "beside it";

  // A caster of no size casts nothing.
  view.caster->caster.center[3] = 0.0f;
  EXPECT_THAT(draw(r, view).at(32, 32), Near(std::array<int, 3>{180, 180, 180}, 12));
}

TEST(RenderPixels, ShadowCastingInstanceDarkensTheGroundAwayFromTheSun) {
  bv_base::testing::TempDir dir{"render-frame-shadow"};
  bv_render::testing::write_shape(dir / "box.dts", bv_render::testing::box_shape(1.0f, "box", 0));
  write_texture(dir / "box.png", {255, 255, 255, 255});
  scene::Scene s = flat_scene({180, 180, 180, 255});
  s.sun_dir = {0.8944f, 0.0f, 0.4472f};  // the shadow falls towards -x, about 4 m beyond the box
  s.terrain_block = {0, 1};
  render::RenderSettings settings;
  settings.extras.shadows = 1;
  render::Renderer r = build(s, settings);
  render::dynamic::DynamicInstance box;
  box.shape = dir / "box.dts";
  const render::view::Camera camera{{0, 0, 30}, 0, kDown};
  const std::vector<render::dynamic::InstanceOptions> casting{{{}, true}};
  ASSERT_TRUE(r.set_dynamic_with(device(), std::span(&box, 1), casting));
  ASSERT_EQ(r.dynamic->layers[0].casters.size(), 1u);
  const Picture shadowed = draw_frame(r, camera);
  // 3 m either side of the box: in its shadow on the -x side, in the sun on the other.
  const int shade = shadowed.at(26, 32)[0], sun = shadowed.at(38, 32)[0];
  EXPECT_LT(shade, sun * 3 / 4) << "shade " << shade << ", sun " << sun;

  // Without the shadow option the ground stays lit on both sides.
  ASSERT_TRUE(r.set_dynamic_with(device(), std::span(&box, 1), {}));
  const Picture plain = draw_frame(r, camera);
  EXPECT_NEAR(plain.at(26, 32)[0], sun, 4);
}

// Flat ground of one material over [-32, 32] x [-32, 32] at z = 0, in n x n squares.
scene::Scene square_ground(std::uint32_t n) {
  scene::Scene s = flat_scene({180, 180, 180, 255});
  bv_render::testing::grid_terrain(s, -32.0f, 64.0f / static_cast<float>(n), n);
  s.terrain_size = std::max(n, 2u);
  s.alpha_lo = solid({255, 0, 0, 0}, s.terrain_size);
  s.alpha_hi = solid({0, 0, 0, 0}, s.terrain_size);
  return s;
}

// The place in a caster's box is reckoned at the ground's vertices and interpolated: a shadow on
// one 64 m square, seen at a slant, is the shadow on 16 x 16 squares of 4 m, at every quality.
TEST(RenderPixels, AShadowIsTheSameOnOneWideSquareAsOnManySmallOnes) {
  bv_base::testing::TempDir dir{"render-shadow-squares"};
  bv_render::testing::write_shape(dir / "box.dts", bv_render::testing::box_shape(1.0f, "box", 0));
  write_texture(dir / "box.png", {255, 255, 255, 255});
  render::dynamic::DynamicInstance box;
  box.shape = dir / "box.dts";
  box.model = translation(2, 3, 0);
  const std::vector<render::dynamic::InstanceOptions> casting{{{}, true}};
  const render::view::Camera camera{{-3, -12, 9}, 0.0f, -0.6f};
  for (const std::uint8_t quality : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(quality));
    render::RenderSettings settings;
    settings.extras.shadows = quality;
    std::array<Picture, 2> pictures;
    for (std::size_t k = 0; k < 2; ++k) {
      scene::Scene s = square_ground(k == 0 ? 1 : 16);
      s.sun_dir = {0.8944f, 0.0f, 0.4472f};
      render::Renderer r = build(s, settings);
      ASSERT_TRUE(r.set_dynamic_with(device(), std::span(&box, 1), casting));
      pictures[k] = draw_frame(r, camera);
    }
    // The shadow shows: the ground's darkest pixel is well below its lit level (the view is all
    // ground).
    int darkest = 255, lit = 0;
    for (std::uint32_t y = 0; y < kSize; ++y) {
      for (std::uint32_t x = 0; x < kSize; ++x) {
        darkest = std::min(darkest, pictures[1].at(x, y)[0]);
        lit = std::max(lit, pictures[1].at(x, y)[0]);
      }
    }
    EXPECT_LT(darkest, lit * 3 / 4);
    // Only pixels on the shadow's edge may round the other way.
    int differ = 0;
    for (std::uint32_t y = 0; y < kSize; ++y) {
      for (std::uint32_t x = 0; x < kSize; ++x) {
        const auto a = pictures[0].at(x, y), b = pictures[1].at(x, y);
        differ += std::abs(a[0] - b[0]) > 6 || std::abs(a[1] - b[1]) > 6 || std::abs(a[2] - b[2]) > 6;
      }
    }
    EXPECT_LE(differ, 4) << "of " << kSize * kSize << " pixels";
  }
}

}  // namespace
