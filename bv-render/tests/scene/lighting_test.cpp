// Terrain lightmap baking: the flat-terrain reference texel, the sweep's overhead case, shape
// shadows (also across the terrain's edge), the direct light shared between scenes, lightmap
// lookups and light factors.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "bv_render/lighting.hpp"

namespace {

namespace lighting = bv_render::lighting;
using bv_assets::math::Vec3;
using bv_assets::terrain::Terrain;

Terrain flat(std::uint8_t shift, std::uint16_t height = 0) {
  Terrain t;
  t.block_shift = shift;
  const std::size_t n = std::size_t{1} << shift;
  t.heights.assign(n * n, height);
  t.materials.assign(n * n, 0);
  return t;
}

const lighting::Sun kDefaultSun = lighting::Sun::make({0.0f, 0.70710677f, -0.70710677f}, {0.7f, 0.7f, 0.7f},
                                                      {0.3f, 0.3f, 0.3f});

// A horizontal square of side 2 x half centred at (x, y), height z: two triangles.
lighting::Caster slab(float x, float y, float z, float half) {
  const Vec3 a{x - half, y - half, z}, b{x + half, y - half, z}, c{x + half, y + half, z}, d{x - half, y + half, z};
  return lighting::Caster::make({{a, b, c}, {a, c, d}});
}

float texel_at(const lighting::Lightmap& map, float x, float y) {
  const float w = static_cast<float>(map.grid) * map.square / static_cast<float>(map.size);
  const auto tx = static_cast<std::uint32_t>((x - map.origin) / w);
  const auto ty = static_cast<std::uint32_t>((y - map.origin) / w);
  return map.texels[ty * map.size + tx].x;
}

TEST(LightmapBake, FlatTerrainMatchesTheReferenceTexel) {
  const Terrain t = flat(6);
  const lighting::TerrainInfo info{&t, 8.0f, -256.0f, false};
  const auto baked = lighting::bake(info, kDefaultSun, {});
  ASSERT_EQ(baked.lightmap.texels.size(), 512u * 512u);
  EXPECT_EQ(baked.lightmap.size, 512u);
  EXPECT_EQ(baked.lightmap.grid, 64u);
  // trunc((0.3 + 0.7 x 0.70710677) x 31 + 0.5) = 25, stored as 25/32.
  for (const Vec3& v : baked.lightmap.texels) ASSERT_EQ(v, (Vec3{0.78125f, 0.78125f, 0.78125f}));
  EXPECT_EQ(baked.lightmap, baked.terrain_lightmap);  // no shapes
  EXPECT_EQ(baked.lightmap.rgba8()[0], 199);          // 0.78125 x 255 = 199.2
}

TEST(LightmapBake, FullLightIsThirtyOneThirtySecondsAnd247) {
  const Terrain t = flat(4);
  const lighting::TerrainInfo info{&t, 8.0f, 0.0f, true};
  const auto sun = lighting::Sun::make({0, 0, -1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f});
  const auto baked = lighting::bake(info, sun, {});
  EXPECT_EQ(baked.lightmap.texels[1234], (Vec3{0.96875f, 0.96875f, 0.96875f}));
  EXPECT_EQ(baked.lightmap.rgba8()[1234 * 4], 247);
  EXPECT_EQ(baked.lightmap.rgba8()[1234 * 4 + 3], 255);
}

TEST(LightmapBake, OverheadSunSweepsWithASmallLeanAndBlursTowardMinusOne) {
  // A single lit accumulation texel spreads to (tx, ty), (tx + 1, ty), ... when the neighbours of
  // the blur are taken at -1, -1.
  const auto sun = lighting::Sun::make({0, 0, -1}, {0, 0, 0}, {0, 0, 0});
  std::vector<Vec3> acc(512 * 512);
  acc[10 * 512 + 10] = {1, 1, 1};
  const auto out = lighting::finish(acc, sun);
  const float quarter = std::trunc(0.25f * 31.0f + 0.5f) / 32.0f;
  EXPECT_EQ(out[10 * 512 + 10].x, quarter);
  EXPECT_EQ(out[10 * 512 + 11].x, quarter);
  EXPECT_EQ(out[11 * 512 + 11].x, quarter);
  EXPECT_EQ(out[9 * 512 + 9].x, 0.0f);
  // A ridge east of a valley: the overhead sun leans toward +x and +y by 0.01, so nothing is
  // shadowed on flat ground and the lit amount is the normal's overhead share.
  const Terrain t = flat(4);
  const auto lit = lighting::direct_light({&t, 8.0f, 0.0f, false}, lighting::Sun::make({0, 0, -1}, {1, 1, 1}, {}));
  EXPECT_FLOAT_EQ(lit[77].x, 1.0f);
}

TEST(LightmapBake, ACasterDarkensTheTexelsUnderItsShadow) {
  const Terrain t = flat(6);
  const lighting::TerrainInfo info{&t, 8.0f, -256.0f, false};
  const auto sun = lighting::Sun::make({0, 0, -1}, {0.7f, 0.7f, 0.7f}, {0.3f, 0.3f, 0.3f});
  const std::vector<lighting::Caster> casters{slab(0, 0, 5, 4)};
  const auto baked = lighting::bake(info, sun, casters);
  const float lit = texel_at(baked.terrain_lightmap, 1, 1);
  EXPECT_LT(texel_at(baked.lightmap, 1, 1), lit);
  EXPECT_FLOAT_EQ(texel_at(baked.lightmap, 1, 1), std::trunc(0.3f * 31 + 0.5f) / 32);  // only ambient
  EXPECT_EQ(texel_at(baked.lightmap, 40, 40), lit);  // far away: untouched
  EXPECT_NE(baked.lightmap, baked.terrain_lightmap);
}

TEST(LightmapBake, AShadowAcrossTheEdgeWrapsToTheOtherSide) {
  const Terrain t = flat(6);
  const lighting::TerrainInfo info{&t, 8.0f, -256.0f, false};
  const auto sun = lighting::Sun::make({0, 0, -1}, {0.7f, 0.7f, 0.7f}, {0.3f, 0.3f, 0.3f});
  const std::vector<lighting::Caster> casters{slab(-256, 0, 5, 4)};
  const auto baked = lighting::bake(info, sun, casters);
  EXPECT_LT(texel_at(baked.lightmap, -254, 1), texel_at(baked.terrain_lightmap, -254, 1));
  EXPECT_LT(texel_at(baked.lightmap, 254, 1), texel_at(baked.terrain_lightmap, 254, 1));
}

TEST(LightmapBake, TerrainShadowsFallBehindARidge) {
  // A wall of height 100 along x = 32 (grid); the sun travels toward +x, low: the ground right
  // behind the wall is in shadow, the ground in front of it is lit.
  Terrain t = flat(6);
  for (std::size_t y = 0; y < 64; ++y) t.heights[y * 64 + 32] = 100 * 32;
  const lighting::TerrainInfo info{&t, 8.0f, 0.0f, false};
  const auto sun = lighting::Sun::make({1, 0, -0.5f}, {0.7f, 0.7f, 0.7f}, {0.3f, 0.3f, 0.3f});
  const auto baked = lighting::bake(info, sun, {});
  EXPECT_LT(texel_at(baked.lightmap, 8 * 36, 100), texel_at(baked.lightmap, 8 * 20, 100));
}

TEST(LightmapBake, TheSharedDirectLightIsTheDirectLightOfItsOwnInputs) {
  // A wall near the edge whose shadow reaches across it, so that each input the light is made
  // from (tiling included) changes it.
  Terrain ridge = flat(6);
  for (std::size_t y = 0; y < 64; ++y) ridge.heights[y * 64 + 56] = 100 * 32;
  Terrain raised = ridge;
  for (std::size_t y = 0; y < 64; ++y) raised.heights[y * 64 + 20] = 60 * 32;
  const auto sun = lighting::Sun::make({1, 0.25f, -0.5f}, {0.7f, 0.6f, 0.5f}, {0.3f, 0.3f, 0.3f});
  const auto redder = lighting::Sun::make({1, 0.25f, -0.5f}, {0.9f, 0.6f, 0.5f}, {0.3f, 0.3f, 0.3f});
  const auto lower = lighting::Sun::make({1, 0.25f, -0.3f}, {0.7f, 0.6f, 0.5f}, {0.3f, 0.3f, 0.3f});
  const struct Case {
    const char* what;
    const Terrain* terrain;
    float square;
    bool tile;
    lighting::Sun sun;
  } cases[] = {
      {"another height", &raised, 8.0f, false, sun},   {"another square", &ridge, 4.0f, false, sun},
      {"tiling", &ridge, 8.0f, true, sun},             {"another colour", &ridge, 8.0f, false, redder},
      {"another direction", &ridge, 8.0f, false, lower},
  };
  const lighting::TerrainInfo first_info{&ridge, 8.0f, 0.0f, false};
  const auto first = lighting::direct_light(first_info, sun);
  EXPECT_EQ(lighting::shared_direct_light(first_info, sun), first);
  // Asked again, and with a copy of the terrain: the light remembered.
  const Terrain copy = ridge;
  EXPECT_EQ(lighting::shared_direct_light({&copy, 8.0f, 0.0f, false}, sun), first);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const lighting::TerrainInfo info{c.terrain, c.square, 0.0f, c.tile};
    const auto own = lighting::direct_light(info, c.sun);
    EXPECT_NE(own, first);  // the input matters
    EXPECT_EQ(lighting::shared_direct_light(info, c.sun), own);  // made
    EXPECT_EQ(lighting::shared_direct_light(info, c.sun), own);  // remembered
  }
  // Forgotten, the light is made anew, as it was.
  lighting::forget_shared_direct_lights();
  EXPECT_EQ(lighting::shared_direct_light(first_info, sun), first);
}

TEST(Lightmap, SampleWrapsAndConvertsToBytes) {
  // Square 8 and origin -8: every position below is exact in binary, so wrapping is exact too.
  lighting::Lightmap map{{{0, 0, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {1, 0, 0}}, 2, 2, 8.0f, -8.0f};
  for (const float x : {-6.0f, 2.0f, -3.0f}) {
    EXPECT_EQ(map.sample(x, 1.0f), map.sample(x + 16.0f, 1.0f)) << x;  // one terrain width away
    EXPECT_EQ(map.sample(x, 1.0f), map.sample(x - 32.0f, 1.0f + 16.0f)) << x;
  }
  EXPECT_EQ(map.sample(-4.0f, -4.0f), (Vec3{0, 0, 0}));  // a texel centre
  EXPECT_EQ(map.sample(4.0f, -4.0f), (Vec3{1, 1, 1}));
  EXPECT_EQ(map.sample(0.0f, -4.0f), (Vec3{0.5f, 0.5f, 0.5f}));  // half way
  const std::vector<std::uint8_t> bytes{0, 0, 0, 255, 255, 255, 255, 255, 128, 128, 128, 255, 255, 0, 0, 255};
  EXPECT_EQ(map.rgba8(), bytes);
}

TEST(Sun, FallsBackOnUnusableDirectionsAndClampsColours) {
  const Vec3 fallback{0.0f, 0.70710677f, -0.70710677f};
  EXPECT_EQ(lighting::Sun::make({0, 0, 0}, {}, {}).direction, fallback);
  EXPECT_EQ(lighting::Sun::make({NAN, 0, 1}, {}, {}).direction, fallback);
  EXPECT_EQ(lighting::Sun::make({0, 0, -2}, {}, {}).direction, (Vec3{0, 0, -1}));
  const auto sun = lighting::Sun::make({0, 0, -1}, {2, -1, NAN}, {0.5f, 1.5f, 0});
  EXPECT_EQ(sun.colour, (Vec3{1, 0, 0}));
  EXPECT_EQ(sun.ambient, (Vec3{0.5f, 1, 0}));
}

TEST(Caster, HitsEitherFaceBeyondTheMinimumDistance) {
  const auto c = slab(0, 0, 5, 1);
  EXPECT_TRUE(c.hit({0, 0, 0}, {0, 0, 1}));
  EXPECT_TRUE(c.hit({0.5f, 0.5f, 10}, {0, 0, -1}));  // the other face
  EXPECT_FALSE(c.hit({0, 0, 0}, {0, 0, -1}));         // away from it
  EXPECT_FALSE(c.hit({3, 0, 0}, {0, 0, 1}));          // beside it
  EXPECT_FALSE(c.hit({0, 0, 4.99f}, {0, 0, 1}));      // closer than 0.05
  EXPECT_FALSE(lighting::Caster::make({}).hit({0, 0, 0}, {0, 0, 1}));
}

TEST(StaticFactor, BoostAndTreesAndOwnShadow) {
  const Terrain t = flat(6);
  const lighting::TerrainInfo info{&t, 8.0f, -256.0f, false};
  const auto sun = lighting::Sun::make({0, 0, -1}, {0.6f, 0.6f, 0.6f}, {0.3f, 0.3f, 0.3f});
  const std::vector<lighting::Caster> casters{slab(0, 0, 5, 4)};
  const auto baked = lighting::bake(info, sun, casters);
  lighting::StaticObject boosted{std::nullopt, {-1, -1, 0}, {1, 1, 2}, 1.0f, false};
  // Full boost: mean(clamped ambient + colour) - mean(ambient), whatever the shadows.
  EXPECT_FLOAT_EQ(lighting::static_factor(info, sun, baked.terrain_lightmap, casters, boosted), 0.6f);

  // The caster's own shape, lit from above: a plain shape ignores its caster, a tree does not.
  lighting::StaticObject own{0u, {-1, -1, 0}, {1, 1, 2}, 0.0f, false};
  const float plain = lighting::static_factor(info, sun, baked.terrain_lightmap, casters, own);
  own.tree_lighting = true;
  const float tree = lighting::static_factor(info, sun, baked.terrain_lightmap, casters, own);
  EXPECT_GT(plain, 0.5f);
  EXPECT_FLOAT_EQ(tree, 0.0f);
  // Another shape under it is shadowed.
  lighting::StaticObject other{std::nullopt, {-1, -1, 0}, {1, 1, 2}, 0.0f, false};
  EXPECT_FLOAT_EQ(lighting::static_factor(info, sun, baked.terrain_lightmap, casters, other), 0.0f);
  const std::vector<lighting::StaticObject> all{boosted, other};
  EXPECT_EQ(lighting::static_factors(info, sun, baked.terrain_lightmap, casters, all),
            (std::vector<float>{lighting::static_factor(info, sun, baked.terrain_lightmap, casters, boosted), 0.0f}));
}

TEST(TerrainInfo, RaycastFindsTheGround) {
  const Terrain t = flat(4, 10 * 32);  // height 10
  const lighting::TerrainInfo info{&t, 8.0f, 0.0f, false};
  EXPECT_EQ(info.raycast({1, 1, 5}, {0, 0, -1}), (Vec3{1, 1, 5}));  // starts under ground
  const auto hit = info.raycast({1, 1, 20}, {0, 0, -1});
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->z, 10.0f, 0.01f);
  EXPECT_EQ(info.raycast({1, 1, 20}, {0, 0, 1}), std::nullopt);
}

}  // namespace
