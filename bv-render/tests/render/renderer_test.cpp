// Renderer construction under Mesa: every pipeline of every module compiles and links (a failure
// carries the driver's log), for the empty scene with every extra on and for the program's own
// maps; minimal scenes get placeholders, never zero-sized textures, and arrays stay arrays; the
// shadow atlas has a sampler without anisotropy.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "bv_render/render/renderer.hpp"
#include "bv_render/testing/headless.hpp"
#include "bv_render/testing/missions.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace render = bv_render::render;
namespace scene = bv_render::scene;

// The static local is built on the first call and kept until the program ends, so all tests here
// share one device and whatever state they leave on it.
gpu::Device& device() {
  static auto g = bv_render::testing::headless_gpu();
  if (!g) ADD_FAILURE() << g.error();
  return *g->device;
}

// The highest load a build can be asked for. The braces fill Extras by position: three strengths,
// two levels, three switches, so a change in its field order changes what is switched on here.
// Level 2 is the highest that Extras::fixed keeps, as the FixedKeyCapsTheLevels test shows.
render::RenderSettings every_extra() {
  render::RenderSettings s;
  s.extras = {1.0f, 1.0f, 1.0f, 2, 2, true, true, true};
  s.anisotropy = 40;
  s.terrain_texture_detail = 12;
  return s;
}

TEST(RendererBuild, EmptySceneWithEveryExtra) {
  const auto r = render::Renderer::new_with_settings(device(), gpu::TextureFormat::rgba8_unorm_srgb,
                                                     scene::Scene::empty(), every_extra());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->scene_present);
  ASSERT_TRUE(r->post);
  EXPECT_EQ(r->colour_format, render::setup::hdr_format(device()));
  EXPECT_FALSE(r->sky);
  EXPECT_FALSE(r->static_mesh);
  const auto& t = *r->terrain_textures;
  // Two texels, not one: the empty scene still carries terrain data. The one-texel placeholders
  // appear only after SceneWithoutTerrainGetsOneTexelPlaceholders has cleared that data.
  EXPECT_EQ(t.alpha_lo.width(), 2u);
  EXPECT_EQ(t.detail_tex.width(), 2u);
  EXPECT_EQ(t.macro_tex.width(), 2u);
  EXPECT_EQ(t.materials.dimension(), gpu::TextureDimension::d2_array);
  EXPECT_EQ(t.terrain_normals.dimension(), gpu::TextureDimension::d2_array);
  EXPECT_GE(t.terrain_normals.layers(), 2u);
  EXPECT_EQ(r->shadow_targets->atlas.width(), 2048u);
  // The far plane is 1.2 times the visible distance, and a distance as large as 1000000 is not cut
  // down.
  EXPECT_EQ(r->constants.far_plane, 1.2f * 1000000.0f);
  // The shadow atlas is read bilinearly: not through the anisotropic main sampler.
  const auto& slots = r->group0->slots();
  const auto atlas = std::find_if(slots.begin(), slots.end(), [](const auto& s) { return s.binding == 8; });
  // Must stop the test here: without a slot at binding 8 the iterator is the end and may not be
  // dereferenced below.
  ASSERT_NE(atlas, slots.end());
  EXPECT_EQ(atlas->sampler, r->samplers->normal.gl_name());
  // The equality above would also hold if both names stood for one sampler, so the two are
  // compared as well.
  EXPECT_NE(atlas->sampler, r->samplers->main.gl_name());
}

// Without post-processing nothing converts the picture afterwards, so the colour format has to be
// the target's own. The flat normals are one texel wide but keep two layers, so that the texture
// remains an array.
TEST(RendererBuild, ObjectsOnlyDrawsInTheTargetFormatWithFlatNormals) {
  const auto r = render::Renderer::objects_only(device(), gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->scene_present);
  EXPECT_FALSE(r->post);
  EXPECT_EQ(r->colour_format, gpu::TextureFormat::rgba8_unorm_srgb);
  const auto& normals = r->terrain_textures->terrain_normals;
  EXPECT_EQ(normals.width(), 1u);
  EXPECT_EQ(normals.layers(), 2u);
  EXPECT_EQ(r->shadow_targets->atlas.width(), 512u);
}

TEST(RendererBuild, SceneWithoutTerrainGetsOneTexelPlaceholders) {
  scene::Scene s = scene::Scene::empty();
  s.terrain_vertices.clear();
  s.terrain_indices.clear();
  s.terrain_size = 0;
  s.alpha_lo.clear();
  s.alpha_hi.clear();
  s.materials.clear();
  s.lightmap_rgba.clear();
  s.lightmap_size = 0;
  const auto r = render::Renderer::new_with_settings(device(), gpu::TextureFormat::rgba8_unorm_srgb, s, {});
  ASSERT_TRUE(r) << r.error();
  const auto& t = *r->terrain_textures;
  EXPECT_EQ(t.alpha_lo.width(), 1u);
  EXPECT_EQ(t.lightmap.width(), 1u);
  // An empty material list still yields two layers, for the same reason as the terrain normals:
  // the array must not shrink to a plain image.
  EXPECT_EQ(t.materials.layers(), 2u);
  EXPECT_EQ(r->terrain_index_count, 0u);
  // Bytes that do not fit their size are refused with the image named.
  s.alpha_lo.assign(12, 0);
  // A 2 x 2 image has four texels, so the 12 bytes come to three for each, which the build
  // refuses.
  s.terrain_size = 2;
  const auto bad = render::Renderer::new_with_settings(device(), gpu::TextureFormat::rgba8_unorm_srgb, s, {});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("alpha_lo"), std::string::npos) << bad.error();
}

// Default extras need no post-processing, so the one switch set here must cause it. The scene is
// then drawn in another format than the target's, and the post pass brings it there.
TEST(RendererBuild, GlassAloneSwitchesToPostProcessing) {
  render::RenderSettings s;
  s.extras.glass_jar = true;
  const auto r = render::Renderer::new_with_settings(device(), gpu::TextureFormat::rgba8_unorm_srgb,
                                                     scene::Scene::empty(), s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->post);
  EXPECT_NE(r->colour_format, gpu::TextureFormat::rgba8_unorm_srgb);
}

TEST(FrameConstants, FogColourAndFarPlane) {
  scene::Scene s = scene::Scene::empty();
  s.fog_color = {1.5f, 0.5f, -0.2f, 1.0f};
  s.visible_distance = 50.0f;
  // Each colour channel is clamped to 0..1 before it is raised to 2.2: 1.5 gives 1, 0.5 gives
  // about 0.218 and -0.2 gives 0. In the other order the negative channel would become NaN. Alpha
  // stays 1.
  auto c = render::setup::FrameConstants::from_scene(s);
  EXPECT_EQ(c.fog_color[0], 1.0f);
  EXPECT_FLOAT_EQ(c.fog_color[1], std::pow(0.5f, 2.2f));
  EXPECT_EQ(c.fog_color[2], 0.0f);
  EXPECT_EQ(c.fog_color[3], 1.0f);
  EXPECT_DOUBLE_EQ(c.clear[1], c.fog_color[1]);
  // Distances under 100 count as 100, so 50 gives 1.2 * 100 = 120, while 1000 below is used as it
  // is.
  EXPECT_FLOAT_EQ(c.far_plane, 120.0f);
  s.visible_distance = 1000.0f;
  EXPECT_FLOAT_EQ(render::setup::FrameConstants::from_scene(s).far_plane, 1200.0f);
  // Not a number, or not finite: counted as 100, so the far plane stays finite.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::max()}) {
    // The largest float is finite itself, but 1.2 times it overflows to infinity, so testing only
    // the input for finiteness would not be enough.
    s.visible_distance = bad;
    EXPECT_TRUE(std::isfinite(render::setup::FrameConstants::from_scene(s).far_plane)) << bad;
  }
}

TEST(Extras, FixedKeyCapsTheLevels) {
  bv_render::post::Extras e{0.5f, 1.0f, 1.0f, 7, 9, true, false, true};
  // The key holds the switches as 1, 0, 1 and then the levels, 7 and 9 both cut to 2. The three
  // strengths are not part of it.
  EXPECT_EQ(e.fixed(), (std::array<std::uint8_t, 5>{1, 0, 1, 2, 2}));
  EXPECT_TRUE(e.needs_post());
  EXPECT_FALSE((bv_render::post::Extras{}).needs_post());
}

class OwnMapRenderer : public ::testing::TestWithParam<const char*> {};

TEST_P(OwnMapRenderer, BuildsWithEveryPipeline) {
  const std::filesystem::path assets = BV_SOURCE_DIR "/assets";
  const auto input = bv_render::testing::own_mission(assets, GetParam());
  // The filter accepts each object, so the scene holds all that the map places.
  const auto built = scene::Scene::from_objects_filtered(assets, assets / "missions", input.pointers(), input.defs,
                                                         [](const scene::SceneObject&) { return true; });
  ASSERT_TRUE(built) << built.error();
  const auto r = render::Renderer::new_with_settings(device(), gpu::TextureFormat::rgba8_unorm_srgb, *built,
                                                     every_extra());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->terrain_index_count, built->terrain_indices.size());
  // Compared in both directions: a map without sky faces or shapes must leave the member empty,
  // and one with them must fill it.
  EXPECT_EQ(static_cast<bool>(r->sky), !built->sky_faces.empty());
  EXPECT_EQ(static_cast<bool>(r->static_mesh), !built->shapes.instances.empty());
  EXPECT_EQ(r->static_instances.size(), built->shapes.instances.size());
}

// A map is covered only when its name is listed here; each name runs as a test of its own.
INSTANTIATE_TEST_SUITE_P(Maps, OwnMapRenderer, ::testing::Values("bv1_5", "bv2_5", "bv3_5", "bv4_1", "bv4_2"));

}  // namespace
