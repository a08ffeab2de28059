// The terrain mesh in tiles and chunks of tiles: each square once, tile by tile; a view that draws
// only the ground it can see, nearest first, coarser far off, in few draws; and chunks of any
// levels that meet without cracks.
#include <algorithm>
#include <cmath>
#include <map>
#include <span>

#include <gtest/gtest.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/render/frame.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/render/terrain.hpp"
#include "bv_render/testing/files.hpp"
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
// the ring of grid points around each square, with the maps wrapping; and the materials weighed
// anywhere on the maps, which the bake reads.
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
    std::uint8_t weighed;  // bit i: material i
  };
  const Case cases[] = {
      {"no weights", {}, false, 0, 0},
      {"one material", {}, true, 1, 0x01},
      {"a second at a corner", {{3, 3, 5}}, true, 2, 0x21},
      {"a second in the ring around the squares", {{9, 4, 5}}, true, 2, 0x21},
      {"a second beyond the ring", {{10, 4, 5}}, true, 1, 0x21},
      {"a second across the wrap of the maps", {{15, 0, 6}}, true, 2, 0x41},
      {"six at one point", {{2, 2, 1}, {2, 2, 2}, {2, 2, 3}, {2, 2, 4}, {2, 2, 7}}, true, 6, 0x9F},
      {"five spread over one square's corners", {{4, 4, 1}, {5, 4, 2}, {4, 5, 3}, {5, 5, 4}}, true, 5, 0x1F},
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
    EXPECT_EQ(int{terrain::weighed_materials(lo, hi, kSize)}, int{c.weighed}) << c.what;
  }
  // Maps that are not size x size texels leave every tile at the full blend, and every material
  // weighed.
  auto t = terrain::tiles(s.terrain_vertices, s.terrain_indices, 8);
  terrain::blend_counts(t, s.terrain_vertices, bv_render::scene::Image(16), bv_render::scene::Image(16), kSize);
  EXPECT_EQ(t.tiles[0].materials, 8);
  EXPECT_EQ(int{terrain::weighed_materials(bv_render::scene::Image(16), bv_render::scene::Image(16), kSize)}, 0xFF);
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
  // Normal maps reach 90 m, with the same margin.
  EXPECT_TRUE(terrain::relief_shows(tile, {100.9f, 5, 2}));
  EXPECT_FALSE(terrain::relief_shows(tile, {101.5f, 5, 2}));
  // A box that is not a finite number shows it too.
  tile.lo[0] = -INFINITY;
  tile.hi[0] = nan;
  EXPECT_TRUE(terrain::detail_shows(tile, {500, 5, 2}));
}

class TerrainTileViews : public ::testing::Test {
 protected:
  std::unique_ptr<gpu::Device> device_ = gpu::Device::recording_device();
};

// A view draws the ground it can see and little else, nearest chunk first, coarser with the
// distance; the depth pre-pass draws all of it in one draw and the colour pass one draw per
// colour pipeline (the colour pass tests for equal depth, so both draw the same triangles), and
// the baked colour pass draws it first with no pre-pass.
TEST_F(TerrainTileViews, AViewDrawsTheChunksInViewNearestFirstInFewDraws) {
  const auto s = flat_block(256);
  auto r = render::Renderer::new_with_settings(*device_, gpu::TextureFormat::rgba8_unorm_srgb, s,
                                               render::RenderSettings{});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->terrain_chunks.levels.size(), 6u);  // 32 x 32 tiles up to one chunk of them all
  const auto& tiles = r->terrain_chunks.levels[0];
  ASSERT_EQ(tiles.size(), 32u * 32u);
  r->constants.far_plane = 600.0f;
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
    const auto view = render::frame::terrain_view(*r, vp, c.camera.position, {});
    const auto& chunks = view.choice.chunks;
    ASSERT_FALSE(chunks.empty()) << c.what;
    EXPECT_LT(chunks.size(), 100u) << c.what << ": the far side of the block is left out, far ground in large chunks";
    const auto distance = [&](const terrain::Chunk& k) {
      const Vec3 p = c.camera.position;
      const Vec3 nearest{std::clamp(p.x, k.tile.lo[0], k.tile.hi[0]), std::clamp(p.y, k.tile.lo[1], k.tile.hi[1]),
                         std::clamp(p.z, k.tile.lo[2], k.tile.hi[2])};
      return bv_assets::math::length(nearest - p);
    };
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      if (k > 0) {
        EXPECT_LE(distance(*chunks[k - 1]), distance(*chunks[k])) << c.what << ": chunk " << k;
      }
      // None lies wholly behind the camera.
      const Vec3 f = c.camera.forward();
      bool ahead = false;
      for (int corner = 0; corner < 8; ++corner) {
        const auto& b = chunks[k]->tile;
        const Vec3 p{corner & 1 ? b.hi[0] : b.lo[0], corner & 2 ? b.hi[1] : b.lo[1], corner & 4 ? b.hi[2] : b.lo[2]};
        ahead = ahead || bv_assets::math::dot(p - c.camera.position, f) > 0.0f;
      }
      EXPECT_TRUE(ahead) << c.what << ": chunk " << k << " lies behind the camera";
      // A chunk is as coarse as its distance allows and no coarser.
      if (chunks[k]->level > 0) {
        EXPECT_GE(distance(*chunks[k]), terrain::kLodNear * std::ldexp(1.0f, static_cast<int>(chunks[k]->level) - 1))
            << c.what << ": chunk " << k;
      }
    }
    // Every tile with a point of its ground in the picture lies under a drawn chunk.
    for (std::uint32_t i = 0; i < tiles.size(); ++i) {
      const auto& t = tiles[i].tile;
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
        EXPECT_NE(view.choice.level_at[i], terrain::kNotDrawn) << c.what << ": tile " << i;
      }
    }
  }

  // The frame draws those triangles: in the depth pre-pass at once, first of the scene pass's
  // draws, and in the colour pass one draw per colour pipeline after the opaque shapes or, with
  // the terrain bake, in the colour pass alone, after the opaque shapes, which then hide ground
  // that is never shaded.
  const auto camera = cases[0].camera;
  bv_base::testing::TempDir dir("terrain-tiles");
  bv_render::testing::write_shape(dir.path() / "box.dts", bv_render::testing::box_shape(1.0f, "hull", 0));
  render::dynamic::DynamicInstance box;
  box.shape = dir.path() / "box.dts";
  box.model[12] = 3.0f, box.model[13] = 15.0f, box.model[14] = 1.0f;  // in front of the camera
  auto baked_scene = flat_block(256);
  baked_scene.visible_distance = 100.0f;
  auto baked = render::Renderer::new_with_settings(*device_, gpu::TextureFormat::rgba8_unorm_srgb, baked_scene,
                                                   render::RenderSettings{});
  ASSERT_TRUE(baked) << baked.error();
  ASSERT_TRUE(baked->terrain_bake);
  ASSERT_FALSE(r->terrain_bake);
  for (render::Renderer* renderer : {&*r, &*baked}) {
    ASSERT_TRUE(renderer->set_dynamic_with(*device_, std::span(&box, 1), {}));
    const auto first = bv_render::testing::record_view(*device_, *renderer, camera);
    ASSERT_TRUE(first) << first.error();
    const auto& rec = device_->recording()->commands;
    const auto from = rec.begin() + static_cast<std::ptrdiff_t>(*first);
    // The draws while a pipeline of that label is set.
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
    const auto view = render::frame::terrain_view(*renderer, vp, camera.position, {});
    ASSERT_FALSE(view.draws.empty());
    EXPECT_LE(view.draws.size(), renderer->terrain_bake ? 2u : 8u);
    EXPECT_EQ(renderer->terrain_lod_indices, view.indices) << "the frame uploaded the view's triangles";
    const auto colour = draws_after("terrain");
    ASSERT_EQ(colour.size(), view.draws.size());
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < view.draws.size(); ++k) {
      EXPECT_EQ(view.draws[k].first, next);
      next += view.draws[k].count;
      EXPECT_EQ(colour[k], "draw_indexed " + std::to_string(view.draws[k].count) + " instances 1 first " +
                               std::to_string(view.draws[k].first) + " first_instance 0");
    }
    EXPECT_EQ(next, view.indices.size());
    const auto scene_pass = std::find_if(from, rec.end(), [](const std::string& c) {
      return c.rfind("begin_pass \"scene\"", 0) == 0;
    });
    // The scene pass's pipelines in the order they are set.
    std::vector<std::string> pipelines;
    for (auto at = scene_pass; at != rec.end() && *at != "end_pass"; ++at) {
      if (at->rfind("set_pipeline", 0) == 0) pipelines.push_back(*at);
    }
    const auto shapes = std::find(pipelines.begin(), pipelines.end(), "set_pipeline \"fs_shape\"");
    ASSERT_NE(shapes, pipelines.end());
    EXPECT_NE(std::find(shapes, pipelines.end(), "set_pipeline \"terrain\""), pipelines.end())
        << "the ground's colour after the opaque shapes";
    if (renderer->terrain_bake) {
      EXPECT_EQ(pipelines.front(), "set_pipeline \"fs_shape\"");
      EXPECT_TRUE(draws_after("terrain depth").empty());
    } else {
      EXPECT_EQ(pipelines.front(), "set_pipeline \"terrain depth\"");
      EXPECT_EQ(draws_after("terrain depth"),
                std::vector<std::string>{"draw_indexed " + std::to_string(view.indices.size()) +
                                         " instances 1 first 0 first_instance 0"});
    }
  }
}

// Each undirected edge of a set of triangles, with the number of triangles that use it.
std::map<std::pair<std::uint32_t, std::uint32_t>, int> edge_uses(const std::vector<std::uint32_t>& triangles) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
  for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
    for (std::size_t e = 0; e < 3; ++e) {
      const std::uint32_t a = triangles[t + e], b = triangles[t + (e + 1) % 3];
      ++uses[{std::min(a, b), std::max(a, b)}];
    }
  }
  return uses;
}

// Whatever levels meet, the chosen chunks cover the block once, without holes, overlaps or
// cracks: every triangle faces up, their areas add up to the block's, and every edge inside the
// block joins exactly two triangles (a T-junction, where one side's edge passes a vertex of the
// other's, leaves edges used once). Ground under `fine` tiles is the mesh's own, and chunks near
// the camera are too.
TEST(TerrainChunks, TheChosenChunksCoverTheBlockOnceWithoutCracks) {
  struct Case {
    const char* what;
    std::int64_t squares;
    std::array<float, 3> camera;
    std::vector<std::array<std::int64_t, 2>> fine;  // tiles
  };
  const Case cases[] = {
      {"camera in the middle", 256, {0, 0, 10}, {}},
      {"camera at a corner", 256, {-1000, -1000, 40}, {}},
      {"camera far off the block", 256, {5000, 300, 200}, {}},
      {"shadowed tiles far off, in coarse ground", 256, {-1000, -1000, 10}, {{28, 3}, {30, 30}, {17, 16}}},
      {"a block of partial tiles and chunks", 100, {-300, 0, 10}, {{11, 12}}},
  };
  for (const Case& c : cases) {
    auto s = bv_render::scene::Scene::empty();
    const float origin = -4.0f * static_cast<float>(c.squares);
    bv_render::testing::grid_terrain(s, origin, 8.0f, static_cast<std::uint32_t>(c.squares),
                                     [](float x, float y) { return 3.0f * std::sin(x * 0.05f) + 2.0f * std::cos(y * 0.07f); });
    const auto tiles = terrain::tiles(s.terrain_vertices, s.terrain_indices, c.squares);
    const auto tree = terrain::chunk_tree(s.terrain_vertices, tiles, c.squares);
    ASSERT_FALSE(tree.levels.empty()) << c.what;
    const auto choice = terrain::choose_chunks(tree, c.camera, c.fine, [](const auto&, const auto&) { return false; });
    std::vector<std::uint32_t> all;
    std::uint32_t coarsest = 0;
    for (const terrain::Chunk* k : choice.chunks) {
      const std::size_t before = all.size();
      terrain::chunk_triangles(tree, choice, *k, tiles.indices, all);
      coarsest = std::max(coarsest, k->level);
      if (k->level == 0) {
        const std::vector<std::uint32_t> own(tiles.indices.begin() + k->tile.first,
                                             tiles.indices.begin() + k->tile.first + k->tile.count);
        EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), own)
            << c.what;
      }
    }
    if (c.squares == 256) {
      EXPECT_GE(coarsest, 3u) << c.what << ": far ground is drawn coarse";
    }
    for (const auto& f : c.fine) {
      EXPECT_EQ(choice.level_at[static_cast<std::size_t>(f[1] * tree.side + f[0])], 0) << c.what;
    }
    for (std::size_t t = 0; t < choice.level_at.size(); ++t) EXPECT_NE(choice.level_at[t], terrain::kNotDrawn) << c.what;
    double area = 0.0;
    for (std::size_t t = 0; t + 2 < all.size(); t += 3) {
      const auto& a = s.terrain_vertices[all[t]].position;
      const auto& b = s.terrain_vertices[all[t + 1]].position;
      const auto& d = s.terrain_vertices[all[t + 2]].position;
      const double cross = (static_cast<double>(b[0]) - a[0]) * (static_cast<double>(d[1]) - a[1]) -
                           (static_cast<double>(b[1]) - a[1]) * (static_cast<double>(d[0]) - a[0]);
      EXPECT_GT(cross, 0.0) << c.what << ": triangle " << t / 3 << " faces down or has no area";
      area += cross / 2.0;
    }
    const double side = 8.0 * static_cast<double>(c.squares);
    EXPECT_DOUBLE_EQ(area, side * side) << c.what;
    const std::uint32_t row = static_cast<std::uint32_t>(c.squares) + 1;
    const auto on_border = [&](std::uint32_t v) {
      const std::uint32_t i = v % row, j = v / row;
      return std::array<bool, 4>{i == 0, i == row - 1, j == 0, j == row - 1};
    };
    int cracks = 0;
    for (const auto& [edge, uses] : edge_uses(all)) {
      const auto a = on_border(edge.first), b = on_border(edge.second);
      bool border = false;
      for (std::size_t k = 0; k < 4; ++k) border = border || (a[k] && b[k]);
      if (uses != (border ? 1 : 2)) ++cracks;
    }
    EXPECT_EQ(cracks, 0) << c.what << ": edges not shared as a closed surface shares them";
  }
}

// A mesh that is not the scene's grid of (squares + 1)^2 vertices gets no chunks, and a view of
// it draws no terrain.
TEST(TerrainChunks, AMeshOfAnotherShapeHasNoChunks) {
  const auto s = flat_block(16);
  const auto tiles = terrain::tiles(s.terrain_vertices, s.terrain_indices, 16);
  EXPECT_EQ(terrain::chunk_tree(s.terrain_vertices, tiles, 16).levels.size(), 2u);
  const std::span<const bv_render::scene::TerrainVertex> fewer(s.terrain_vertices.data(), s.terrain_vertices.size() - 1);
  EXPECT_TRUE(terrain::chunk_tree(fewer, tiles, 16).levels.empty());
  EXPECT_TRUE(terrain::chunk_tree(s.terrain_vertices, terrain::Tiles{}, 16).levels.empty());
  const auto tree = terrain::chunk_tree(s.terrain_vertices, tiles, 0);
  EXPECT_TRUE(tree.levels.empty());
  EXPECT_TRUE(terrain::choose_chunks(tree, {0, 0, 0}, {}, [](const auto&, const auto&) { return false; }).chunks.empty());
}

}  // namespace
