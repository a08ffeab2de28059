// The terrain mesh in tiles: each square once, tile by tile, and a view that draws only the tiles
// it can see, nearest first, in its depth and colour passes alike.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "bv_render/render/frame.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/render/terrain.hpp"
#include "bv_render/testing/scene_view.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace render = bv_render::render;
namespace terrain = bv_render::render::terrain;
using bv_assets::math::Vec3;

// A flat block of `n` x `n` squares of 8 m from (-4n, -4n) at height 0, meshed as the scene
// meshes it (six indices a square, row by row).
bv_render::scene::Scene flat_block(std::int64_t n) {
  auto s = bv_render::scene::Scene::empty();
  bv_render::testing::grid_terrain(s, -4.0f * static_cast<float>(n), 8.0f, static_cast<std::uint32_t>(n));
  return s;
}

TEST(TerrainTiles, EverySquareOnceTileByTileWithTheBoxOfItsVertices) {
  // 10 x 10 squares: tiles of 8 x 8, 2 x 8, 8 x 2 and 2 x 2.
  const auto s = flat_block(10);
  const auto t = terrain::tiles(s.terrain_vertices, s.terrain_indices, 10);
  ASSERT_EQ(t.tiles.size(), 4u);
  EXPECT_EQ(t.indices.size(), s.terrain_indices.size());
  auto sorted = t.indices, original = s.terrain_indices;
  std::sort(sorted.begin(), sorted.end());
  std::sort(original.begin(), original.end());
  EXPECT_EQ(sorted, original);
  const std::uint32_t squares[] = {64, 16, 16, 4};
  std::uint32_t next = 0;
  for (std::size_t k = 0; k < t.tiles.size(); ++k) {
    const auto& tile = t.tiles[k];
    EXPECT_EQ(tile.first, next) << k;
    EXPECT_EQ(tile.count, squares[k] * 6) << k;
    next += tile.count;
    for (std::uint32_t i = tile.first; i < tile.first + tile.count; ++i) {
      const auto& p = s.terrain_vertices[t.indices[i]].position;
      for (std::size_t a = 0; a < 3; ++a) {
        EXPECT_GE(p[a], tile.lo[a]);
        EXPECT_LE(p[a], tile.hi[a]);
      }
    }
  }
  // The first tile is the 8 x 8 squares from the block's corner.
  EXPECT_EQ(t.tiles[0].lo, (std::array<float, 3>{-40.0f, -40.0f, 0.0f}));
  EXPECT_EQ(t.tiles[0].hi, (std::array<float, 3>{24.0f, 24.0f, 0.0f}));

  // A mesh that is not six indices a square of the block has no tiles.
  EXPECT_TRUE(terrain::tiles(s.terrain_vertices, s.terrain_indices, 9).tiles.empty());
  EXPECT_TRUE(terrain::tiles(s.terrain_vertices, {}, 0).tiles.empty());
}

// The most materials a point of a tile blends, read from the weights at its squares' corners and
// the ring of grid points around each square, with the maps wrapping.
TEST(TerrainTiles, BlendCountsAreTheMostMaterialsAnyPointWeighs) {
  const auto s = flat_block(8);  // one tile, grid points 0..8
  constexpr std::uint32_t kSize = 16;
  struct Weight {
    int x, y;
    std::size_t material;  // 0..7
  };
  struct Case {
    const char* what;
    std::vector<Weight> extra;  // over material 0 everywhere (none: no weights at all)
    bool ground = true;
    int want;
  };
  const Case cases[] = {
      {"no weights", {}, false, 0},
      {"one material", {}, true, 1},
      {"a second at a corner", {{3, 3, 5}}, true, 2},
      {"a second in the ring around the squares", {{9, 4, 5}}, true, 2},
      {"a second beyond the ring", {{10, 4, 5}}, true, 1},
      {"a second across the wrap of the maps", {{15, 0, 6}}, true, 2},
      {"six at one point", {{2, 2, 1}, {2, 2, 2}, {2, 2, 3}, {2, 2, 4}, {2, 2, 7}}, true, 6},
      {"five spread over one square's corners", {{4, 4, 1}, {5, 4, 2}, {4, 5, 3}, {5, 5, 4}}, true, 5},
  };
  for (const Case& c : cases) {
    bv_render::scene::Image lo(kSize * kSize * 4, 0), hi(kSize * kSize * 4, 0);
    const auto weigh = [&](int x, int y, std::size_t m) {
      (m < 4 ? lo : hi)[(static_cast<std::size_t>(y) * kSize + static_cast<std::size_t>(x)) * 4 + m % 4] = 90;
    };
    for (int y = 0; y < static_cast<int>(kSize) && c.ground; ++y) {
      for (int x = 0; x < static_cast<int>(kSize); ++x) weigh(x, y, 0);
    }
    for (const Weight& w : c.extra) weigh(w.x, w.y, w.material);
    auto t = terrain::tiles(s.terrain_vertices, s.terrain_indices, 8);
    ASSERT_EQ(t.tiles.size(), 1u);
    terrain::blend_counts(t, s.terrain_vertices, lo, hi, kSize);
    EXPECT_EQ(t.tiles[0].materials, c.want) << c.what;
  }
  // Maps that are not size x size texels leave every tile at the full blend.
  auto t = terrain::tiles(s.terrain_vertices, s.terrain_indices, 8);
  terrain::blend_counts(t, s.terrain_vertices, bv_render::scene::Image(16), bv_render::scene::Image(16), kSize);
  EXPECT_EQ(t.tiles[0].materials, 8);
}

// The detail map shows on a tile while its box comes within 60 m of the camera, and 1 m more for
// the shader's rounding.
TEST(TerrainTiles, TheDetailMapShowsOnTilesWithinItsReachOfTheCamera) {
  terrain::Tile tile;
  tile.lo = {0, 0, 0};
  tile.hi = {10, 10, 5};
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    std::array<float, 3> camera;
    bool shows;
  };
  const Case cases[] = {
      {"inside the box", {5, 5, 2}, true},
      {"60 m beside it", {70, 5, 2}, true},
      {"60.9 m beside it, in the margin", {70.9f, 5, 2}, true},
      {"61.5 m beside it", {71.5f, 5, 2}, false},
      {"61.5 m below it", {5, 5, -61.5f}, false},
      {"60.5 m above it", {5, 5, 65.5f}, true},
      {"61.5 m off a corner", {10 + 35.51f, 10 + 35.51f, 5 + 35.51f}, false},
      {"60.6 m off a corner", {10 + 35.0f, 10 + 35.0f, 5 + 35.0f}, true},
      {"not a number", {nan, 5, 2}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(terrain::detail_shows(tile, c.camera), c.shows) << c.what;
  // A box that is not a finite number shows it too.
  tile.lo[0] = -INFINITY;
  tile.hi[0] = nan;
  EXPECT_TRUE(terrain::detail_shows(tile, {500, 5, 2}));
}

class TerrainTileViews : public ::testing::Test {
 protected:
  std::unique_ptr<gpu::Device> device_ = gpu::Device::recording_device();
};

// A view draws the tiles it can see and no others, nearest first; the depth pre-pass and the
// colour pass draw the same tiles in the same order (the colour pass tests for equal depth), and
// the baked colour pass draws them first with no pre-pass.
TEST_F(TerrainTileViews, AViewDrawsTheTilesInViewNearestFirst) {
  const auto s = flat_block(256);
  auto r = render::Renderer::new_with_settings(*device_, gpu::TextureFormat::rgba8_unorm_srgb, s,
                                               render::RenderSettings{});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->terrain_tiles.size(), 32u * 32u);
  r->constants.far_plane = 120.0f;  // a map's: the block is 2 km across
  const float aspect = 2.0f;
  struct Case {
    const char* what;
    render::view::Camera camera;
  };
  const Case cases[] = {
      {"level, along +y", {{3, 5, 2}, 0.0f, 0.0f}},
      {"down at a slant, turned", {{100, -40, 30}, 2.2f, -0.6f}},
      {"straight down (the view after a death)", {{0, 0, 12}, 0.0f, -1.55f}},
  };
  for (const Case& c : cases) {
    const auto vp = c.camera.view_proj_near(aspect, r->constants.near_plane, r->constants.far_plane, 60.0f);
    const auto tiles = render::frame::visible_terrain_tiles(*r, vp, c.camera.position);
    ASSERT_FALSE(tiles.empty()) << c.what;
    EXPECT_LT(tiles.size(), r->terrain_tiles.size() / 10) << c.what << ": the far side of the block is left out";
    const auto distance = [&](std::uint32_t i) {
      const auto& t = r->terrain_tiles[i];
      const Vec3 p = c.camera.position;
      const Vec3 nearest{std::clamp(p.x, t.lo[0], t.hi[0]), std::clamp(p.y, t.lo[1], t.hi[1]),
                         std::clamp(p.z, t.lo[2], t.hi[2])};
      return bv_assets::math::length(nearest - p);
    };
    for (std::size_t k = 1; k < tiles.size(); ++k) {
      EXPECT_LE(distance(tiles[k - 1]), distance(tiles[k])) << c.what << ": tile " << k;
    }
    // Every tile with a point of its ground in the picture is drawn.
    for (std::uint32_t i = 0; i < r->terrain_tiles.size(); ++i) {
      const auto& t = r->terrain_tiles[i];
      bool seen = false;
      for (int k = 0; k <= 16 && !seen; ++k) {
        for (int l = 0; l <= 16 && !seen; ++l) {
          const float x = t.lo[0] + (t.hi[0] - t.lo[0]) * static_cast<float>(k) / 16.0f;
          const float y = t.lo[1] + (t.hi[1] - t.lo[1]) * static_cast<float>(l) / 16.0f;
          const float cx = vp[0] * x + vp[4] * y + vp[12], cy = vp[1] * x + vp[5] * y + vp[13];
          const float cz = vp[2] * x + vp[6] * y + vp[14], cw = vp[3] * x + vp[7] * y + vp[15];
          seen = cw > 0.0f && std::abs(cx) < cw && std::abs(cy) < cw && cz > 0.0f && cz < cw;
        }
      }
      if (seen) {
        EXPECT_NE(std::find(tiles.begin(), tiles.end(), i), tiles.end()) << c.what << ": tile " << i;
      }
    }
  }

  // The frame draws those tiles, one draw each: in the depth pre-pass and the colour pass, or,
  // with the terrain bake, in the colour pass alone, first of the scene pass's draws.
  const auto camera = cases[0].camera;
  auto baked_scene = flat_block(256);
  baked_scene.visible_distance = 100.0f;
  auto baked = render::Renderer::new_with_settings(*device_, gpu::TextureFormat::rgba8_unorm_srgb, baked_scene,
                                                   render::RenderSettings{});
  ASSERT_TRUE(baked) << baked.error();
  ASSERT_TRUE(baked->terrain_bake);
  ASSERT_FALSE(r->terrain_bake);
  for (render::Renderer* renderer : {&*r, &*baked}) {
    const auto first = bv_render::testing::record_view(*device_, *renderer, camera);
    ASSERT_TRUE(first) << first.error();
    const auto& rec = device_->recording()->commands;
    const auto from = rec.begin() + static_cast<std::ptrdiff_t>(*first);
    // The draws while a pipeline of that label is set (the colour pass sets one per group of
    // tiles: here the tiles the detail map reaches, then the others).
    const auto draws_after = [&](const std::string& pipeline) {
      std::vector<std::string> out;
      bool set = false;
      for (auto at = from; at != rec.end(); ++at) {
        if (at->rfind("set_pipeline", 0) == 0) {
          set = *at == "set_pipeline \"" + pipeline + "\"";
        } else if (set && at->rfind("draw_indexed", 0) == 0) {
          out.push_back(*at);
        }
      }
      return out;
    };
    const float w = 64.0f / 32.0f;
    const auto vp = camera.view_proj_near(w, renderer->constants.near_plane, renderer->constants.far_plane, 60.0f);
    const auto tiles = render::frame::visible_terrain_tiles(*renderer, vp, camera.position);
    const auto colour = draws_after("terrain");
    ASSERT_EQ(colour.size(), tiles.size());
    for (std::size_t k = 0; k < tiles.size(); ++k) {
      const auto& t = renderer->terrain_tiles[tiles[k]];
      EXPECT_EQ(colour[k], "draw_indexed " + std::to_string(t.count) + " instances 1 first " +
                               std::to_string(t.first) + " first_instance 0");
    }
    const auto scene_pass = std::find_if(from, rec.end(), [](const std::string& c) {
      return c.rfind("begin_pass \"scene\"", 0) == 0;
    });
    const auto first_pipeline = std::find_if(scene_pass, rec.end(), [](const std::string& c) {
      return c.rfind("set_pipeline", 0) == 0;
    });
    ASSERT_NE(first_pipeline, rec.end());
    if (renderer->terrain_bake) {
      EXPECT_EQ(*first_pipeline, "set_pipeline \"terrain\"");
      EXPECT_TRUE(draws_after("terrain depth").empty());
    } else {
      EXPECT_EQ(*first_pipeline, "set_pipeline \"terrain depth\"");
      EXPECT_EQ(draws_after("terrain depth"), colour);
    }
  }
}

}  // namespace
