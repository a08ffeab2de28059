// The program's own five maps become scenes: terrain mesh, shapes, light, fog and sky per map.
// Some art the maps name is not in the program's own tree (it comes with an imported install):
// those textures are mid-grey and bv1_5 and bv2_5 have no sky box here.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_render/scene.hpp"
#include "bv_render/testing/missions.hpp"

namespace {

namespace scene = bv_render::scene;
using bv_assets::math::Vec3;

struct MapFacts {
  const char* id;
  std::string name;
  std::pair<float, float> heights;  // lowest and highest terrain vertex
  std::size_t instances, lods, prop_shapes, embers;
  Vec3 sun_direction;  // as the mission writes it
  Vec3 sun_colour;
  std::array<float, 4> fog;
  float fog_distance, visible_distance;
  std::vector<scene::FogVolume> volumes;
  std::size_t sky_faces, sprites;
};

const MapFacts kMaps[] = {
    {"bv1_5", "The Neverending Stream", {101.78125f, 157.875f}, 10, 2, 10, 0, {0.57735f, 0.57735f, -0.57735f},
     {0.988f, 0.985f, 0.98f}, {0.82f, 0.828f, 0.844f, 1.0f}, 300, 1000, {{40, 1, 95}}, 0, 0},
    {"bv2_5", "Night of the Living Brains", {107.5f, 157.90625f}, 48, 3, 48, 0, {0.427338f, 0.587333f, 0.68733f},
     {0.3f, 0.25f, 0.5f}, {0.25f, 0.2f, 0.6f, 1.0f}, 30, 300, {{40, 1, 101.5f}}, 0, 2},
    {"bv3_5", "The Dark Cortex", {99.25f, 157.8125f}, 2, 2, 2, 9, {-0.91f, -0.23f, -0.34f}, {0.66f, 0.52f, 0.47f},
     {0.39f, 0.19f, 0.135f, 1.0f}, 300, 1000, {{1500, 103, 104}, {40, 1, 90}}, 5, 1},
    {"bv4_1", "Lunar Lobe", {106.6875f, 159.0625f}, 233, 15, 233, 0, {0.683f, 0.683f, -0.259f}, {1.0f, 0.93f, 0.82f},
     {0, 0, 0, 1}, 600, 1000, {{40, 1, 90}}, 5, 2},
    {"bv4_2", "Cortex Craters", {100.0f, 159.15625f}, 104, 10, 104, 0, {0.683f, 0.683f, -0.259f},
     {1.0f, 0.93f, 0.82f}, {0, 0, 0, 1}, 600, 1000, {{40, 1, 90}}, 5, 2},
};

class OwnMap : public ::testing::TestWithParam<MapFacts> {};

TEST_P(OwnMap, BecomesTheExpectedScene) {
  const MapFacts& want = GetParam();
  const std::filesystem::path assets = BV_SOURCE_DIR "/assets";
  const auto input = bv_render::testing::own_mission(assets, want.id);
  const auto built = scene::Scene::from_objects_filtered(assets, assets / "missions", input.pointers(), input.defs,
                                                         [](const scene::SceneObject&) { return true; });
  ASSERT_TRUE(built) << built.error();
  const scene::Scene& s = *built;

  EXPECT_EQ(s.display_name, want.name);
  // Terrain: 128 samples of 8 m; the mesh spans -1024..1024 with 256 squares a side.
  EXPECT_EQ(s.terrain_size, 128u);
  EXPECT_EQ(s.square_size, 8.0f);
  EXPECT_EQ(s.origin, -512.0f);
  ASSERT_EQ(s.terrain_vertices.size(), 257u * 257u);
  EXPECT_EQ(s.terrain_indices.size(), 393216u);
  EXPECT_EQ(s.terrain_vertices.front().position[0], -1024.0f);
  EXPECT_EQ(s.terrain_vertices.back().position[1], 1024.0f);
  const auto [lo, hi] = std::minmax_element(s.terrain_vertices.begin(), s.terrain_vertices.end(),
                                            [](const auto& a, const auto& b) { return a.position[2] < b.position[2]; });
  EXPECT_EQ(lo->position[2], want.heights.first);
  EXPECT_EQ(hi->position[2], want.heights.second);
  EXPECT_EQ(s.alpha_lo.size(), 128u * 128u * 4u);
  EXPECT_EQ(s.materials.size(), 8u);
  EXPECT_TRUE(s.detail && s.macro_texture);

  // Static shapes: every placed prop loads; each shape one LOD group.
  EXPECT_EQ(s.shapes.instances.size(), want.instances);
  EXPECT_EQ(s.shapes.lods.size(), want.lods);
  EXPECT_TRUE(std::all_of(s.shapes.placed.begin(), s.shapes.placed.end(), [](const auto& p) { return p.has_value(); }));
  EXPECT_EQ(s.prop_shapes.size(), want.prop_shapes);
  EXPECT_EQ(s.embers.size(), want.embers);
  EXPECT_TRUE(s.spawn);
  for (const auto& i : s.shapes.instances) {
    EXPECT_GE(i.light[0], 0.0f);
    EXPECT_LE(i.light[0], 1.0f);
  }

  // Light.
  const auto sun = bv_render::lighting::Sun::make(want.sun_direction, want.sun_colour, {});
  EXPECT_EQ(s.sun.direction, sun.direction);
  EXPECT_EQ(s.sun.colour, sun.colour);
  EXPECT_EQ(s.lightmap_size, 512u);
  EXPECT_EQ(s.lightmap_rgba.size(), 512u * 512u * 4u);

  // Fog and sky.
  EXPECT_EQ(s.fog_color, want.fog);
  EXPECT_EQ(s.fog_distance, want.fog_distance);
  EXPECT_EQ(s.visible_distance, want.visible_distance);
  EXPECT_EQ(s.fog_volumes, want.volumes);
  EXPECT_EQ(s.sky_faces.size(), want.sky_faces);
  EXPECT_EQ(s.sky_vertices.size(), want.sky_faces ? 30u : 0u);
  EXPECT_EQ(s.sky_sprites.size(), want.sprites);
}

INSTANTIATE_TEST_SUITE_P(Maps, OwnMap, ::testing::ValuesIn(kMaps),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
