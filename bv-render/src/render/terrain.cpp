/*
 * Prepares the ground for drawing: its textures, its mesh cut into tiles, coarser chunks for far
 * ground, the pipelines, and a baked colour cache that follows the camera. The index list is
 * regrouped into tiles, the tiles get their material counts, and a tree of ever larger chunks is
 * built over them. For a view, chunks are chosen from the tree first, and only then can each one's
 * triangles be made, because its edges depend on the level chosen for its neighbours. The bake
 * keeps square windows of texels, one per level, and each update fills in just what camera
 * movement uncovered, within a budget.
 */
#include "bv_render/render/terrain.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "bv_base/convert.hpp"
#include "bv_base/result.hpp"
#include "bv_render/loadstats.hpp"
#include "bv_render/render/upload.hpp"

namespace bv_render::render::terrain {

namespace {

using gpu::TextureFormat;

constexpr std::uint32_t kLayerSize = 512;
// The blends that have a colour pipeline of their own (Pipelines::fewer).
constexpr std::uint32_t kFewer[] = {1, 2, 3, 4};
constexpr std::size_t kLayerBytes = std::size_t{kLayerSize} * kLayerSize * 4;
// bit_width(512) is 10: the mip levels 512, 256 and so on down to 1.
constexpr std::uint32_t kMaterialLevels = std::bit_width(kLayerSize);

// A size x size image; a scene without one (size 0, no bytes) gets a 1 x 1 texel of `fill`, so
// no texture is ever zero-sized.
[[nodiscard]] tl::expected<gpu::Texture, std::string> square(gpu::Device& device, std::string_view what,
                                                             std::uint32_t size, TextureFormat format,
                                                             const scene::Image& image, std::uint8_t fill) {
  if (size == 0 && image.empty()) {
    const scene::Image texel(4, fill);
    return upload::texture(device, 1, 1, format, texel);
  }
  // A size of 0 with bytes present ends up here as well: only an image missing altogether gets the
  // placeholder, and a half-described one is an error.
  if (size == 0 || image.size() != std::size_t{size} * size * 4) {
    return tl::unexpected(fmt::format("terrain {}: {} bytes for a {} x {} image", what,
                                      image.size(), size, size));
  }
  return upload::texture(device, size, 1, format, image);
}

// A 512 x 512 image, or the 2 x 2 mid-grey placeholder.
[[nodiscard]] tl::expected<gpu::Texture, std::string> optional_map(gpu::Device& device, std::string_view what,
                                                                   const std::optional<scene::Image>& image) {
  // The size passed is never 0, so the fill is not used here, and an image that is present but
  // empty is reported as an error.
  if (image) return square(device, what, kLayerSize, TextureFormat::rgba8_unorm, *image, kMidGrey);
  const scene::Image grey(2 * 2 * 4, kMidGrey);
  return upload::texture(device, 2, 1, TextureFormat::rgba8_unorm, grey);
}

// Joins the material images end to end, so a material's index in the scene is its layer. A wrong
// size is refused because it would shift the layers after it; the message names the index of the
// material at fault.
[[nodiscard]] tl::expected<gpu::Texture, std::string> material_array(gpu::Device& device, const scene::Scene& scene) {
  std::vector<std::uint8_t> data;
  std::uint32_t layers = 0;
  for (const scene::Image& m : scene.materials) {
    if (m.size() != kLayerBytes) {
      return tl::unexpected(fmt::format("terrain material {}: {} bytes for a 512 x 512 image",
                                        layers, m.size()));
    }
    data.insert(data.end(), m.begin(), m.end());
    ++layers;
  }
  // Padded to two layers, so the binding is always an array (grey when there is none at all).
  while (layers < 2) {
    if (layers == 0) {
      data.assign(kLayerBytes, kMidGrey);
    } else {
      data.insert(data.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kLayerBytes));
    }
    ++layers;
  }
  return upload::texture(device, kLayerSize, layers, TextureFormat::rgba8_unorm_srgb, data);
}

[[nodiscard]] tl::expected<gpu::Texture, std::string> normal_array(gpu::Device& device, const scene::Scene& scene,
                                                                   bool normal_maps) {
  if (normal_maps) {
    return upload::layers_texture(device, upload::normal_layers(scene.material_paths),
                                  TextureFormat::rgba8_unorm);
  }
  // Two layers of one texel each, (128, 128, 255), the usual encoding of a normal that points
  // straight out of the surface, so the binding stays an array without normal maps.
  const std::vector<std::uint8_t> flat{128, 128, 255, 255, 128, 128, 255, 255};
  return upload::texture(device, 1, 2, TextureFormat::rgba8_unorm, flat);
}

}  // namespace

// Uploads the terrain's textures, moving materials, normals or the detail map out of an earlier
// set when the caller says they are unchanged. Nothing is compared here, so the flags must be
// right, and the earlier set must not be drawn with afterwards.
tl::expected<TerrainTextures, std::string> TerrainTextures::create(gpu::Device& device,
                                                                   const scene::Scene& scene,
                                                                   const RenderSettings& settings,
                                                                   TerrainTextures* earlier, bool same_materials,
                                                                   bool same_detail) {
  const auto span = loadstats::span([] { return std::string("renderer: terrain textures + mips"); });
  const std::uint32_t n = scene.terrain_size;
  // Without weight maps the fill is 0, which gives no material any weight; the lightmap's fill of
  // 255 below is full white instead.
  gpu::Texture lo = BV_TRY(square(device, "alpha_lo", n, TextureFormat::rgba8_unorm, scene.alpha_lo, 0));
  gpu::Texture hi = BV_TRY(square(device, "alpha_hi", n, TextureFormat::rgba8_unorm, scene.alpha_hi, 0));
  // The normal maps are loaded from the material paths, so they are kept or rebuilt together with
  // the materials. Keeping them also assumes that the normal_maps setting has not changed.
  const bool keep_materials = earlier && same_materials;
  gpu::Texture materials = keep_materials ? std::move(earlier->materials) : BV_TRY(material_array(device, scene));
  gpu::Texture light = BV_TRY(square(device, "lightmap", scene.lightmap_size,
                                     TextureFormat::rgba8_unorm_srgb, scene.lightmap_rgba, 255));
  gpu::Texture detail = earlier && same_detail ? std::move(earlier->detail_tex)
                                               : BV_TRY(optional_map(device, "detail", scene.detail));
  gpu::Texture macro = BV_TRY(optional_map(device, "macro", scene.macro_texture));
  gpu::Texture normals = keep_materials ? std::move(earlier->terrain_normals)
                                        : BV_TRY(normal_array(device, scene, settings.extras.normal_maps));
  return TerrainTextures{std::move(lo),     std::move(hi),    std::move(materials), std::move(light),
                         std::move(detail), std::move(macro), std::move(normals)};
}

// Regroups a row-by-row index list so that each tile's squares lie in one run, which a single draw
// can cover. Tiles come out row by row as well, an order that chunk_tree relies on when it looks
// them up by ty * side + tx.
Tiles tiles(std::span<const scene::TerrainVertex> vertices, std::span<const std::uint32_t> indices,
            std::int64_t squares) {
  Tiles out;
  // Each square needs two triangles, six indices. Any other count means the list is not the
  // expected grid, and the result is empty.
  if (squares <= 0 || indices.size() != static_cast<std::size_t>(squares * squares) * 6) return out;
  out.indices.reserve(indices.size());
  // Rounded up, so a last, narrower tile takes the remainder: 20 squares in tiles of 8 give (20 +
  // 7) / 8 = 3 tiles a side, the last one 4 squares wide.
  const std::int64_t side = (squares + kTileSquares - 1) / kTileSquares;
  for (std::int64_t ty = 0; ty < side; ++ty) {
    for (std::int64_t tx = 0; tx < side; ++tx) {
      Tile tile;
      tile.first = static_cast<std::uint32_t>(out.indices.size());
      // An inverted box, which the first vertex replaces on both ends.
      tile.lo = {INFINITY, INFINITY, INFINITY};
      tile.hi = {-INFINITY, -INFINITY, -INFINITY};
      for (std::int64_t y = ty * kTileSquares; y < std::min(squares, (ty + 1) * kTileSquares); ++y) {
        for (std::int64_t x = tx * kTileSquares; x < std::min(squares, (tx + 1) * kTileSquares); ++x) {
          const auto at = static_cast<std::size_t>(y * squares + x) * 6;
          for (std::size_t k = at; k < at + 6; ++k) {
            const std::uint32_t v = indices[k];
            out.indices.push_back(v);
            // The index has already been copied, so the run keeps its length; an index past the
            // vertices merely adds nothing to the box.
            if (v >= vertices.size()) continue;
            for (std::size_t a = 0; a < 3; ++a) {
              tile.lo[a] = std::min(tile.lo[a], vertices[v].position[a]);
              tile.hi[a] = std::max(tile.hi[a], vertices[v].position[a]);
            }
          }
        }
      }
      tile.count = static_cast<std::uint32_t>(out.indices.size()) - tile.first;
      // A box still inverted means that no usable vertex was found, and the tile is left out. Its
      // indices stay in the list, so the offsets of later tiles hold.
      if (tile.lo[0] <= tile.hi[0]) out.tiles.push_back(tile);
    }
  }
  return out;
}

namespace {

// The materials of weight above 0 at each grid point, one bit each; none when the weight maps do
// not hold size x size texels.
std::vector<std::uint8_t> point_materials(const scene::Image& alpha_lo, const scene::Image& alpha_hi,
                                          std::uint32_t size) {
  const std::size_t texels = std::size_t{size} * size;
  if (size == 0 || alpha_lo.size() != texels * 4 || alpha_hi.size() != texels * 4) return {};
  std::vector<std::uint8_t> mask(texels, 0);
  for (std::size_t p = 0; p < texels; ++p) {
    for (std::size_t k = 0; k < 4; ++k) {
      // Materials 0 to 3 come from alpha_lo and 4 to 7 from alpha_hi. An alpha_lo texel of (200,
      // 0, 3, 0) sets bits 0 and 2, which is 5.
      mask[p] |= static_cast<std::uint8_t>((alpha_lo[p * 4 + k] > 0 ? 1u : 0u) << k);
      mask[p] |= static_cast<std::uint8_t>((alpha_hi[p * 4 + k] > 0 ? 1u : 0u) << (k + 4));
    }
  }
  return mask;
}

}  // namespace

// The union of the materials used anywhere on the terrain. Weight maps of the wrong size give
// 0xFF, all eight, so that a shader built from the mask leaves none out.
std::uint8_t weighed_materials(const scene::Image& alpha_lo, const scene::Image& alpha_hi, std::uint32_t size) {
  const std::vector<std::uint8_t> mask = point_materials(alpha_lo, alpha_hi, size);
  if (mask.empty()) return 0xFF;
  std::uint8_t any = 0;
  for (const std::uint8_t m : mask) any |= m;
  return any;
}

// Stores in each tile the largest number of materials that any one of its squares can blend, from
// which Pipelines::colour_for picks a shader. Unusable weight maps leave the tiles' counts as they
// were. Call it before chunk_tree, which copies the tiles.
void blend_counts(Tiles& tiles, std::span<const scene::TerrainVertex> vertices, const scene::Image& alpha_lo,
                  const scene::Image& alpha_hi, std::uint32_t size) {
  const std::vector<std::uint8_t> mask = point_materials(alpha_lo, alpha_hi, size);
  if (mask.empty()) return;
  // The weight maps wrap, as their sampler does.
  const auto n = static_cast<std::int64_t>(size);
  const auto at = [&](std::int64_t x, std::int64_t y) {
    // The second modulo is for negative coordinates, where C++ gives a negative remainder: with n
    // = 64, x = -1 gives (-1 + 64) % 64 = 63.
    return mask[static_cast<std::size_t>(((y % n + n) % n) * n + (x % n + n) % n)];
  };
  for (Tile& tile : tiles.tiles) {
    int most = 0;
    // tiles() wrote six indices per square, so each step of six is one square.
    for (std::uint32_t k = tile.first; k + 6 <= tile.first + tile.count; k += 6) {
      // The square's lowest corner, from the grid indices of its vertices.
      float gx = INFINITY, gy = INFINITY;
      for (std::uint32_t c = k; c < k + 6; ++c) {
        const std::uint32_t v = tiles.indices[c];
        if (v >= vertices.size()) continue;
        gx = std::min(gx, vertices[v].grid[0]);
        gy = std::min(gy, vertices[v].grid[1]);
      }
      // None of the six indices named a vertex with usable grid coordinates, so the square has no
      // place in the weight maps.
      if (!std::isfinite(gx) || !std::isfinite(gy)) continue;
      const auto x0 = static_cast<std::int64_t>(std::floor(gx)), y0 = static_cast<std::int64_t>(std::floor(gy));
      std::uint8_t used = 0;
      // The square itself spans the points x0 and x0 + 1; one more is taken on either side, so x0
      // = 5 reads points 4 to 7. Too high a count only costs speed, while too low a one would drop
      // a material.
      for (std::int64_t y = y0 - 1; y <= y0 + 2; ++y) {
        for (std::int64_t x = x0 - 1; x <= x0 + 2; ++x) used |= at(x, y);
      }
      // The union is counted, not the largest single point: points with masks 0b011 and 0b110 make
      // three materials, though each has two.
      most = std::max(most, std::popcount(used));
    }
    tile.materials = static_cast<std::uint8_t>(most);
  }
}

// Builds the levels bottom up: level 0 is the tiles themselves, and each chunk above covers up to
// 2 x 2 chunks of the level below. Only boxes and material counts are merged; a coarse chunk has
// no index run, and chunk_triangles makes its triangles when needed.
ChunkTree chunk_tree(std::span<const scene::TerrainVertex> vertices, const Tiles& tiles, std::int64_t squares) {
  ChunkTree out;
  if (squares <= 0) return out;
  const std::int64_t side = (squares + kTileSquares - 1) / kTileSquares;
  // tiles() leaves out tiles without usable vertices, and then positions in the list no longer
  // tell a tile's place in the grid. The tree stays empty in that case, and choose_chunks returns
  // nothing for it.
  if (tiles.tiles.size() != static_cast<std::size_t>(side * side) ||
      vertices.size() != static_cast<std::size_t>((squares + 1) * (squares + 1))) {
    return out;
  }
  out.squares = squares;
  out.side = side;
  std::vector<Chunk> level0;
  level0.reserve(tiles.tiles.size());
  for (std::int64_t ty = 0; ty < side; ++ty) {
    for (std::int64_t tx = 0; tx < side; ++tx) {
      // Even a narrower tile at the border counts as whole, since level 0 is drawn from its own
      // indices and needs no full grid.
      level0.push_back({tiles.tiles[static_cast<std::size_t>(ty * side + tx)], 0, tx * kTileSquares, ty * kTileSquares, true});
    }
  }
  out.levels.push_back(std::move(level0));
  for (std::int64_t below = side; below > 1;) {
    // Rounded up so that an odd row keeps its last chunk: 5 tiles a side become 3, then 2, then 1,
    // where the loop ends.
    const std::int64_t row = (below + 1) / 2;
    const auto level = static_cast<std::uint32_t>(out.levels.size());
    const std::int64_t size = kTileSquares << level;
    std::vector<Chunk> chunks;
    chunks.reserve(static_cast<std::size_t>(row * row));
    for (std::int64_t cy = 0; cy < row; ++cy) {
      for (std::int64_t cx = 0; cx < row; ++cx) {
        Chunk c;
        c.level = level;
        c.x = cx * size;
        c.y = cy * size;
        // Coarse triangles need the full 8 x 8 cells. With 40 squares, the level 1 chunk at x = 32
        // would end at 48, so it is not whole and choose_chunks always splits it.
        c.whole = c.x + size <= squares && c.y + size <= squares;
        c.tile.lo = {INFINITY, INFINITY, INFINITY};
        c.tile.hi = {-INFINITY, -INFINITY, -INFINITY};
        c.tile.materials = 0;
        for (std::int64_t y = 2 * cy; y < std::min(2 * cy + 2, below); ++y) {
          for (std::int64_t x = 2 * cx; x < std::min(2 * cx + 2, below); ++x) {
            // The new level is added only after these loops, so back() is still the level below.
            const Tile& t = out.levels.back()[static_cast<std::size_t>(y * below + x)].tile;
            for (std::size_t a = 0; a < 3; ++a) {
              c.tile.lo[a] = std::min(c.tile.lo[a], t.lo[a]);
              c.tile.hi[a] = std::max(c.tile.hi[a], t.hi[a]);
            }
            // The largest, not the sum, because the number is a bound for a single square.
            c.tile.materials = std::max(c.tile.materials, t.materials);
          }
        }
        chunks.push_back(c);
      }
    }
    out.levels.push_back(std::move(chunks));
    below = row;
  }
  return out;
}

// Walks the tree from the top and either takes a chunk or replaces it by its children, so no tile
// is covered twice. The result lists the taken chunks nearest first and records the level drawn at
// each tile, which chunk_triangles needs. The chunks are pointers into the tree, which must
// outlive the choice unchanged.
LodChoice choose_chunks(const ChunkTree& tree, const std::array<float, 3>& camera,
                        std::span<const std::array<std::int64_t, 2>> fine,
                        const std::function<bool(const std::array<float, 3>&, const std::array<float, 3>&)>& hidden) {
  LodChoice out;
  if (tree.levels.empty()) return out;
  const std::int64_t side = tree.side;
  out.level_at.assign(static_cast<std::size_t>(side * side), kNotDrawn);
  // The chunks in a row of a level, rounded up as chunk_tree does by repeated halving: for side 5,
  // level 2 gives (5 + 3) >> 2 = 2.
  const auto row_of = [&](std::uint32_t level) { return (side + (std::int64_t{1} << level) - 1) >> level; };
  struct Node {
    std::uint32_t level;
    std::int64_t cx, cy;
  };
  std::vector<Node> stack;
  const auto top = static_cast<std::uint32_t>(tree.levels.size() - 1);
  // Pushed backwards, because the stack hands out the last entry first and chunks are to be
  // visited in row order.
  for (std::int64_t cy = row_of(top) - 1; cy >= 0; --cy) {
    for (std::int64_t cx = row_of(top) - 1; cx >= 0; --cx) stack.push_back({top, cx, cy});
  }
  std::vector<std::pair<float, const Chunk*>> taken;
  while (!stack.empty()) {
    const Node node = stack.back();
    stack.pop_back();
    const std::int64_t row = row_of(node.level);
    const Chunk& c = tree.levels[node.level][static_cast<std::size_t>(node.cy * row + node.cx)];
    // Skips everything below the chunk too, and its tiles stay kNotDrawn. The callback may
    // therefore return true only when nothing inside the box needs drawing.
    if (hidden(c.tile.lo, c.tile.hi)) continue;
    float d2 = 0.0f;
    for (std::size_t a = 0; a < 3; ++a) {
      // The gap between camera and box on this axis, 0 when the camera lies between its sides, so
      // a camera inside the box has distance 0.
      const float off = std::max({c.tile.lo[a] - camera[a], camera[a] - c.tile.hi[a], 0.0f});
      d2 += off * off;
    }
    const float distance = std::sqrt(d2);
    // The tiles it spans: [t0, t1) on both axes.
    const std::int64_t tx0 = node.cx << node.level, ty0 = node.cy << node.level;
    const std::int64_t tx1 = std::min(side, (node.cx + 1) << node.level), ty1 = std::min(side, (node.cy + 1) << node.level);
    // A tile listed in fine has to be drawn at level 0, so every chunk above it must be split.
    const bool needs_fine = std::any_of(fine.begin(), fine.end(), [&](const std::array<std::int64_t, 2>& t) {
      return t[0] >= tx0 && t[0] < tx1 && t[1] >= ty0 && t[1] < ty1;
    });
    // The distance a level needs doubles with each level: kLodNear for level 1, twice that for
    // level 2, four times for level 3.
    const float near = kLodNear * std::ldexp(1.0f, static_cast<int>(node.level) - 1);
    // Written as a negated comparison so that a distance that is not a number splits the chunk,
    // down to full detail. Level 0 has no children and is always taken.
    if (node.level > 0 && (!c.whole || needs_fine || !(distance >= near))) {
      const std::int64_t below = row_of(node.level - 1);
      for (std::int64_t y = 2 * node.cy + 1; y >= 2 * node.cy; --y) {
        for (std::int64_t x = 2 * node.cx + 1; x >= 2 * node.cx; --x) {
          // An odd row leaves the last parent without a second child, and that position is
          // skipped.
          if (x < below && y < below) stack.push_back({node.level - 1, x, y});
        }
      }
      continue;
    }
    taken.emplace_back(distance, &c);
    for (std::int64_t ty = ty0; ty < ty1; ++ty) {
      for (std::int64_t tx = tx0; tx < tx1; ++tx) {
        out.level_at[static_cast<std::size_t>(ty * side + tx)] = static_cast<std::uint8_t>(node.level);
      }
    }
  }
  // Chunks at equal distance, such as several touching the camera, keep their visiting order, so
  // the draw order is repeatable.
  std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.chunks.reserve(taken.size());
  for (const auto& [distance, c] : taken) out.chunks.push_back(c);
  return out;
}

// Appends one chunk's triangles to out. Level 0 copies its run of the regrouped indices; a coarser
// chunk is an 8 x 8 grid of cells whose outer ring is stitched to the neighbours so that no cracks
// open. The choice must come from the same tree, and the chunk must be whole, or the vertices
// would lie outside the grid.
void chunk_triangles(const ChunkTree& tree, const LodChoice& choice, const Chunk& chunk,
                     std::span<const std::uint32_t> tile_indices, std::vector<std::uint32_t>& out) {
  if (chunk.level == 0) {
    const auto first = tile_indices.begin() + static_cast<std::ptrdiff_t>(chunk.tile.first);
    out.insert(out.end(), first, first + static_cast<std::ptrdiff_t>(chunk.tile.count));
    return;
  }
  const std::int64_t n = tree.squares, side = tree.side;
  const std::int64_t s = std::int64_t{1} << chunk.level, size = kTileSquares * s;
  const std::int64_t x = chunk.x, y = chunk.y;
  // The mesh has n + 1 vertices in a row: for n = 64, point (3, 2) is 2 * 65 + 3 = 133.
  const auto vertex = [&](std::int64_t i, std::int64_t j) { return static_cast<std::uint32_t>(j * (n + 1) + i); };
  const auto triangle = [&](std::array<std::int64_t, 2> a, std::array<std::int64_t, 2> b, std::array<std::int64_t, 2> c) {
    out.insert(out.end(), {vertex(a[0], a[1]), vertex(b[0], b[1]), vertex(c[0], c[1])});
  };
  // The inner 6 x 6 cells, as the mesh splits its squares.
  for (std::int64_t b = 1; b + 1 < kTileSquares; ++b) {
    for (std::int64_t a = 1; a + 1 < kTileSquares; ++a) {
      const std::int64_t i0 = x + a * s, j0 = y + b * s, i1 = i0 + s, j1 = j0 + s;
      triangle({i0, j0}, {i1, j0}, {i1, j1});
      triangle({i0, j0}, {i1, j1}, {i0, j1});
    }
  }
  // The ring, side by side counter-clockwise: t runs along the side, depth inwards from it. The
  // outer edge steps by the finer of this chunk and the neighbour across it (by a tile at most
  // where none is drawn, so every drawn neighbour's vertices are met); the inner edge by s.
  const auto step_outside = [&](std::int64_t qx, std::int64_t qy) {
    // Nothing lies beyond the terrain's border, so the chunk's own spacing will do.
    if (qx < 0 || qy < 0 || qx >= n || qy >= n) return s;
    const std::uint8_t level = choice.level_at[static_cast<std::size_t>((qy / kTileSquares) * side + qx / kTileSquares)];
    if (level == kNotDrawn) return std::min(s, kTileSquares);
    // Only the coarser side adapts: with s = 4, a level 1 neighbour gives steps of 2, while a
    // level 3 neighbour gives 4 and does its own matching when its triangles are made.
    return std::min(s, std::int64_t{1} << level);
  };
  std::vector<std::int64_t> outer;
  std::vector<std::int64_t> inner;
  // Seven points, from one cell in to one cell before the end, which are the border of the inner
  // cells.
  for (std::int64_t t = s; t <= size - s; t += s) inner.push_back(t);
  for (int k = 0; k < 4; ++k) {
    // Maps a place on side k to the grid. Sides 2 and 3 run towards lower coordinates, so the four
    // follow each other around the chunk and every triangle winds the same way.
    const auto at = [&](std::int64_t t, std::int64_t depth) -> std::array<std::int64_t, 2> {
      switch (k) {
        case 0: return {x + t, y + depth};
        case 1: return {x + size - depth, y + t};
        case 2: return {x + size - t, y + size - depth};
        default: return {x + depth, y + size - t};
      }
    };
    const auto outside = [&](std::int64_t t) {
      switch (k) {
        case 0: return step_outside(x + t, y - 1);
        case 1: return step_outside(x + size, y + t);
        // On the sides that run downwards, the step from t covers the squares below size - t,
        // hence the extra - 1; without it the lookup would read the tile just passed.
        case 2: return step_outside(x + size - t - 1, y + size);
        default: return step_outside(x - 1, y + size - t - 1);
      }
    };
    outer.assign(1, 0);
    // The step is looked up anew at each point, as several neighbours can share a side. With s =
    // 2, a level 0 tile followed by one not drawn gives eight steps of 1 and four of 2, ending
    // exactly at size = 16.
    for (std::int64_t t = 0; t < size;) outer.push_back(t += outside(t));
    std::size_t i = 0, j = 0;
    const std::size_t m = outer.size() - 1, l = inner.size() - 1;
    while (i < m || j < l) {
      // Moves on along whichever line has the nearer next point, the outer one on a tie, and fills
      // the strip between them. Each step makes one triangle, so a side with 8 outer and 6 inner
      // segments gets 14.
      if (j == l || (i < m && outer[i + 1] <= inner[j + 1])) {
        triangle(at(outer[i], 0), at(outer[i + 1], 0), at(inner[j], s));
        ++i;
      } else {
        triangle(at(outer[i], 0), at(inner[j + 1], s), at(inner[j], s));
        ++j;
      }
    }
  }
}

gpu::VertexBufferLayout vertex_layout() {
  using gpu::VertexFormat;
  // The stride is 12 + 12 + 8 = 32 bytes, which the terrain vertices must match.
  return {32, gpu::VertexStep::vertex,
          {{0, 0, VertexFormat::float32x3}, {1, 12, VertexFormat::float32x3},
           {2, 24, VertexFormat::float32x2}}};
}

// Builds the pipelines from one description that is changed between them, so the order of the
// steps matters: the colour pipelines read it through a reference when they are made, and the
// shadow settings come last so as not to reach them. The fog bands and material mask are compiled
// in and are stored with the result.
tl::expected<Pipelines, std::string> pipelines(const setup::RenderContext& ctx, std::uint32_t fog_bands,
                                               std::uint8_t weighed) {
  using shader::Entry;
  gpu::PipelineDesc d;
  d.vertex_buffers = {vertex_layout()};
  d.label = "terrain depth";
  d.colour_write = false;
  d.depth = gpu::DepthState{gpu::CompareFunction::less, true};
  gpu::Pipeline depth_only =
      BV_TRY(setup::scene_pipeline(ctx.device, d, Entry::vs_terrain, Entry::fs_depth_only));
  d.label = "terrain";
  d.colour_write = true;
  // The depth pre-pass has already written the nearest ground, so the colour pass only has to
  // match it; less_equal lets equal depths through.
  d.depth = gpu::DepthState{gpu::CompareFunction::less_equal, false};
  const bool normal_maps = ctx.settings.extras.normal_maps;
  const auto colour_pipeline = [&](std::uint32_t most, bool detail, bool relief = true) {
    return setup::scene_pipeline(ctx.device, d, Entry::vs_terrain, Entry::fs_terrain,
                                 shader::terrain_fragment(most, weighed, normal_maps && relief, detail, fog_bands));
  };
  gpu::Pipeline colour = BV_TRY(colour_pipeline(8, true));
  std::vector<gpu::Pipeline> fewer;
  std::vector<gpu::Pipeline> without_detail;
  std::vector<gpu::Pipeline> without_relief;
  // Entry i of each list belongs to kFewer[i], and the variants for eight materials are added
  // after the loop as the fifth entry. Pipelines::colour_for relies on both the order and that
  // length.
  for (const std::uint32_t most : kFewer) {
    fewer.push_back(BV_TRY(colour_pipeline(most, true)));
    without_detail.push_back(BV_TRY(colour_pipeline(most, false)));
    if (normal_maps) without_relief.push_back(BV_TRY(colour_pipeline(most, false, false)));
  }
  without_detail.push_back(BV_TRY(colour_pipeline(8, false)));
  if (normal_maps) without_relief.push_back(BV_TRY(colour_pipeline(8, false, false)));
  // The caster index comes from the per-instance "caster indices" buffer in slot 1.
  d.label = "terrain shadows";
  d.vertex_buffers.push_back({4, gpu::VertexStep::instance, {{3, 0, gpu::VertexFormat::uint32}}});
  d.blend = gpu::Blend::darken;
  gpu::Pipeline shadow =
      BV_TRY(setup::scene_pipeline(ctx.device, d, Entry::vs_terrain_shadow, Entry::fs_terrain_shadow,
                                   shader::terrain_shadow_fragment(ctx.settings.extras.shadows, fog_bands)));
  return Pipelines{std::move(depth_only), std::move(colour),         std::move(shadow),
                   std::move(fewer),      std::move(without_detail), std::move(without_relief),
                   fog_bands,             weighed};
}

namespace {

// The "terrain bake" uniform block: the bake's size and each level's window (kTerrainBakeCommon).
struct BakeBlock {
  // Everything is in groups of four floats, so the C++ layout equals that of a uniform block,
  // where array elements are 16 bytes apart.
  std::array<float, 4> info{};
  std::array<float, 4> reach{};
  std::array<std::array<float, 4>, kMaxBakeLevels> windows{};
};

// The world interval [a, a + length) of texels (length at most kBakeSide) as storage intervals.
std::vector<std::array<std::int64_t, 2>> storage_spans(std::int64_t a, std::int64_t length) {
  // Texel v of the world is stored at v modulo kBakeSide, so a moving window overwrites only what
  // it leaves behind. If the side were 1024, the 200 texels from -100 would start at 924 and wrap:
  // [924, 1024) and [0, 100).
  const std::int64_t lo = ((a % kBakeSide) + kBakeSide) % kBakeSide;
  if (lo + length <= kBakeSide) return {{lo, lo + length}};
  return {{lo, kBakeSide}, {0, lo + length - kBakeSide}};
}

// The texels of the new window the old one misses on one axis: the span [start, start + length).
std::array<std::int64_t, 2> missed(std::int64_t old, std::int64_t now) {
  // Valid only while the two windows overlap. Moving down uncovers [now, old), moving up the same
  // length past the old end, and no movement gives length 0, which bake_rects drops.
  return now < old ? std::array<std::int64_t, 2>{now, old - now} : std::array<std::int64_t, 2>{old + kBakeSide, now - old};
}

// The largest factor the macro map multiplies a colour by ((2 v)^2.2 of its largest colour
// channel v), and at least 1: the scale the bake holds its colours divided by.
float macro_peak(const std::optional<scene::Image>& macro) noexcept {
  if (!macro) return 1.0f;
  std::uint8_t most = 0;
  for (std::size_t i = 0; i < macro->size(); ++i) {
    if (i % 4 != 3) most = std::max(most, (*macro)[i]);
  }
  // A largest channel of 255 gives 2^2.2, about 4.6; one of 100 gives about 0.6, which is raised
  // to 1.
  return std::max(1.0f, std::pow(2.0f * static_cast<float>(most) / 255.0f, 2.2f));
}

}  // namespace

// The lowest corner of the window centred on the camera, in texels. The centre is rounded to a
// multiple of kBakeStep, so the window stands still under small movements: if the step were 16, v
// = 100 would give floor(6.75) * 16 = 96.
BakeWindow bake_window(double x, double y) noexcept {
  // Far beyond any terrain a camera is held at 2^40 texels, so window arithmetic cannot overflow.
  const auto at = [](double v) {
    const double step = static_cast<double>(kBakeStep), most = std::ldexp(1.0, 40);
    return bv_base::convert::sat_cast<std::int64_t>(std::floor(std::clamp(v, -most, most) / step + 0.5) * step) -
           kBakeSide / 2;
  };
  return {at(x), at(y)};
}

// Lists, in storage coordinates, the texels to bake when a window moves from old to now. With a
// side of 1024, a move from (0, 0) to (16, 32) gives 16 new columns at full height, then 32 new
// rows across the remaining 1008 columns, so no texel is listed twice.
std::vector<TexelRect> bake_rects(const std::optional<BakeWindow>& old, const BakeWindow& now) {
  std::vector<TexelRect> out;
  // World rectangles of at most kBakeSide on each side, cut where storage wraps.
  const auto add = [&](std::int64_t x, std::int64_t w, std::int64_t y, std::int64_t h) {
    if (w <= 0 || h <= 0) return;
    for (const auto& sx : storage_spans(x, w)) {
      for (const auto& sy : storage_spans(y, h)) out.push_back({sx[0], sy[0], sx[1], sy[1]});
    }
  };
  const auto far = [](std::int64_t a, std::int64_t b) { return a - b >= kBakeSide || b - a >= kBakeSide; };
  // Without an overlap nothing can be kept, and missed() would not hold, so the whole square is
  // baked.
  if (!old || far((*old)[0], now[0]) || far((*old)[1], now[1])) {
    out.push_back({0, 0, kBakeSide, kBakeSide});
    return out;
  }
  // The columns the old window lacks, whole; then the rows it lacks, over the columns it has.
  const auto [cx, cw] = missed((*old)[0], now[0]);
  add(cx, cw, now[1], kBakeSide);
  const auto [ry, rh] = missed((*old)[1], now[1]);
  add(std::max(now[0], (*old)[0]), kBakeSide - std::abs(now[0] - (*old)[0]), ry, rh);
  return out;
}

// How far from the camera the window surely extends: half its side, less the half step by which
// its centre may be off, less one spare texel.
double bake_reach(float texel) noexcept {
  return static_cast<double>(kBakeSide / 2 - kBakeStep / 2 - 1) * texel;
}

// The fewest levels that cover the visible distance, each reaching twice as far as the one before:
// a reach of 50 and a distance of 180 need 3, for 50, 100, 200. It returns 0 when even
// kMaxBakeLevels fall short, or when an input is negative or not a number.
std::uint32_t bake_levels(float visible_distance, float texel) noexcept {
  if (!(visible_distance >= 0.0f) || !(texel > 0.0f)) return 0;
  const double reach = bake_reach(texel);
  for (std::uint32_t levels = 1; levels <= kMaxBakeLevels; ++levels) {
    if (reach * std::ldexp(1.0, static_cast<int>(levels) - 1) >= visible_distance) return levels;
  }
  return 0;
}

// An empty optional is not a failure: it means that the ground cannot be baked under these
// settings and has to be drawn with the ordinary pipelines. A new bake holds no texels yet, so
// update has to run before the first draw.
tl::expected<std::optional<Bake>, std::string> Bake::create(const setup::RenderContext& ctx,
                                                             const scene::Scene& scene) {
  if (ctx.settings.extras.normal_maps || ctx.settings.clamped_anisotropy() > 1) return std::nullopt;
  const setup::FrameConstants constants = setup::FrameConstants::from_scene(scene);
  const float material_level = static_cast<float>(std::min<std::uint32_t>(ctx.settings.terrain_texture_detail, 8));
  // Each material level left out doubles the texel: level 2 makes it 4 times params[3] / 512.
  const float texel = constants.params[3] / static_cast<float>(kLayerSize) * std::exp2(material_level);
  const std::uint32_t reach = bake_levels(constants.visible_distance(), texel);
  if (reach == 0) return std::nullopt;
  // Down to the material's last mip level (1 x 1), which grazing views read far off.
  const std::uint32_t levels = std::max(reach, kMaterialLevels - static_cast<std::uint32_t>(material_level));
  gpu::Device& device = ctx.device;
  // Each level is a full square of kBakeSide texels in a layer of its own, not a mip, because all
  // levels use windows of the same size.
  gpu::Texture texture = BV_TRY(device.create_texture({"terrain bake", kBakeSide, kBakeSide, levels, 1,
                                                       TextureFormat::rgba8_unorm_srgb, gpu::TextureDimension::d2_array}));
  gpu::SamplerDesc sd;
  sd.label = "terrain bake";
  // Repeating addresses match the wrapped storage, so filtering carries on across the texture's
  // edge.
  sd.address_u = sd.address_v = gpu::AddressMode::repeat;
  sd.mag_filter = sd.min_filter = gpu::FilterMode::linear;
  sd.lod_max = 0.0f;
  gpu::Sampler sampler = BV_TRY(device.create_sampler(sd));
  gpu::Buffer block = BV_TRY(device.create_buffer(
      {"terrain bake", sizeof(BakeBlock), gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst}));
  gpu::PipelineDesc d;
  d.label = "terrain bake";
  // Has to be built before vertex buffers and depth are added to the description: the bake draws
  // three vertices without a buffer.
  gpu::Pipeline bake = BV_TRY(setup::scene_pipeline(
      device, d, shader::Entry::vs_terrain_bake, shader::Entry::fs_terrain_bake,
      shader::terrain_bake_fragment(weighed_materials(scene.alpha_lo, scene.alpha_hi, scene.terrain_size))));
  // Reading the bake costs little more than the depth pre-pass would, so the colour pass draws
  // without one, nearest tiles first, and writes the depth itself. It is drawn after the opaque
  // shapes; at a depth equal to a shape's the ground still wins, as when it was drawn first.
  d.vertex_buffers = {vertex_layout()};
  d.label = "terrain";
  d.depth = gpu::DepthState{gpu::CompareFunction::less_equal, true};
  const auto colour_pipeline = [&](bool lights, bool detail) {
    return setup::scene_pipeline(device, d, shader::Entry::vs_terrain, shader::Entry::fs_terrain,
                                 shader::baked_terrain_fragment(lights, detail, constants.fog_bands()));
  };
  gpu::Pipeline colour = BV_TRY(colour_pipeline(false, true));
  gpu::Pipeline colour_lit = BV_TRY(colour_pipeline(true, true));
  std::vector<gpu::Pipeline> without_detail;
  // Unlit first, lit second, the order in which Bake::colour_for indexes them.
  without_detail.push_back(BV_TRY(colour_pipeline(false, false)));
  without_detail.push_back(BV_TRY(colour_pipeline(true, false)));
  Bake out{std::move(texture),
           std::move(sampler),
           std::move(block),
           std::move(bake),
           std::move(colour),
           std::move(colour_lit),
           std::move(without_detail),
           texel,
           macro_peak(scene.macro_texture),
           material_level,
           std::vector<std::optional<BakeWindow>>(levels),
           std::vector<std::vector<TexelRect>>(levels),
           0,
           0};
  return std::optional<Bake>(std::move(out));
}

tl::expected<void, std::string> Bake::update(gpu::Device& device, const gpu::BindGroup& group0, float x, float y) {
  BakeBlock b;
  b.info = {static_cast<float>(kBakeSide), static_cast<float>(windows.size()), texel, material_level};
  todo.resize(windows.size());
  std::vector<std::vector<TexelRect>> rects(windows.size());
  const bool holds_nothing =
      std::none_of(windows.begin(), windows.end(), [](const std::optional<BakeWindow>& w) { return w.has_value(); });
  // With no window baked yet there is nothing to show, so the first call bakes everything at once.
  std::int64_t budget = holds_nothing ? std::numeric_limits<std::int64_t>::max() : kBakeTexelsPerFrame;
  last_texels = 0;
  std::uint32_t from = 0;
  // Coarsest first, so the levels that wait are the finest ones. The budget always takes rows
  // of the first level with texels to bake, so every frame makes progress.
  for (std::size_t k = windows.size(); k-- > 0;) {
    // World size of a texel at level k, doubling with each level, so dividing by it gives the
    // camera's place in that level's texels.
    const double size = static_cast<double>(texel) * std::ldexp(1.0, static_cast<int>(k));
    const BakeWindow now = bake_window(static_cast<double>(x) / size, static_cast<double>(y) / size);
    b.windows[k] = {static_cast<float>(now[0]), static_cast<float>(now[1]), static_cast<float>(size), 0.0f};
    auto& left = todo[k];
    if (windows[k] != now) {
      std::vector<TexelRect> fresh = bake_rects(windows[k], now);
      // A level baked whole needs nothing of what was left; strips come on top of it.
      if (fresh.size() == 1 && fresh.front() == TexelRect{0, 0, kBakeSide, kBakeSide}) left.clear();
      // Leftovers are storage positions, not world positions, so they stay valid after the window
      // moves: they are baked with whatever ground the new window places there.
      left.insert(left.end(), fresh.begin(), fresh.end());
      windows[k] = now;
    }
    while (!left.empty()) {
      TexelRect& r = left.back();
      const std::int64_t width = r.x1 - r.x0;
      // Whole rows only. With 10000 texels left and a width of 1024, 9 rows are taken; the 784
      // that remain cannot fill another, but may still serve narrower strips of finer levels.
      // Progress in every call needs kBakeTexelsPerFrame to be at least kBakeSide.
      const std::int64_t rows = std::min(budget / width, r.y1 - r.y0);
      if (rows <= 0) break;
      rects[k].push_back({r.x0, r.y0, r.x1, r.y0 + rows});
      budget -= rows * width;
      last_texels += rows * width;
      r.y0 += rows;
      if (r.y0 == r.y1) left.pop_back();
    }
    // The first level from which all are complete: with levels 0 and 1 unfinished it is 2.
    if (!left.empty()) from = std::max(from, static_cast<std::uint32_t>(k + 1));
  }
  b.reach = {static_cast<float>(bake_reach(texel)), scale, static_cast<float>(from), 0.0f};
  // A window that moved always brings texels to bake, so without any, and with the same first
  // level, the block on the GPU is still current.
  if (last_texels == 0 && from == current_from) return {};
  current_from = from;
  // Must come before the passes, which read the new windows from this block.
  BV_TRY(device.write_buffer(block, 0, setup::bytes_of(b)));
  for (std::uint32_t k = 0; k < rects.size(); ++k) {
    if (rects[k].empty()) continue;
    auto pass = BV_TRY(device.begin_render_pass(texture, std::nullopt, "terrain bake", std::nullopt, k));
    pass.set_pipeline(bake);
    pass.set_bind_group(0, group0);
    for (const TexelRect& r : rects[k]) {
      const auto u = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
      // The triangle is clipped to the rectangle, so texels baked earlier around it are kept.
      pass.set_scissor(u(r.x0), u(r.y0), u(r.x1 - r.x0), u(r.y1 - r.y0));
      // The first vertex is 3 * k, so the vertex index also carries the level: 6 to 8 belong to
      // level 2.
      pass.draw(3, 1, 3 * k);
    }
  }
  return {};
}

namespace {

// Whether the tile's box comes within `reach` of the camera, with a margin of 1 m for the
// shader's rounding; a box or camera that is not a finite number does.
bool within(const Tile& tile, const std::array<float, 3>& camera, float reach) noexcept {
  float d2 = 0.0f;
  for (std::size_t a = 0; a < 3; ++a) {
    const float out = std::max({tile.lo[a] - camera[a], camera[a] - tile.hi[a], 0.0f});
    d2 += out * out;
  }
  const float r = reach + 1.0f;
  // With a reach of 10 the limit is 11, so a box 10.5 away still counts: 110.25 is below 121.
  return !(d2 >= r * r);
}

}  // namespace

bool detail_shows(const Tile& tile, const std::array<float, 3>& camera) noexcept {
  return within(tile, camera, shader::kDetailReach);
}

bool relief_shows(const Tile& tile, const std::array<float, 3>& camera) noexcept {
  return within(tile, camera, shader::kNormalReach);
}

// A radius below 0.1, even a negative one, is treated as 0.1, and one that is not a number counts
// as lighting the tile.
bool lit_by(const Tile& tile, const std::array<float, 3>& position, float radius) noexcept {
  return within(tile, position, std::max(radius, 0.1f));
}

const gpu::Pipeline& Bake::colour_for(bool lights, bool detail) const noexcept {
  // If the list does not hold both variants, the pipeline with the detail map is used, which draws
  // the same ground at a higher cost.
  if (!detail && without_detail.size() == 2) return without_detail[lights ? 1 : 0];
  return lights ? colour_lit : colour;
}

// Picks the cheapest pipeline that can blend the given number of materials: 0 and 1 use the first,
// 3 the third, and 5 or more the one for eight.
const gpu::Pipeline& Pipelines::colour_for(std::uint8_t materials, bool detail, bool relief) const noexcept {
  // Normal maps reach further than the detail map, so ground without them is without both.
  const std::vector<gpu::Pipeline>* plain = nullptr;
  // The length check makes every index below valid. Without normal maps this list is empty and the
  // choice falls to without_detail, as it does when only the relief is still needed.
  if (!detail && !relief && without_relief.size() == std::size(kFewer) + 1) {
    plain = &without_relief;
  } else if (!detail && without_detail.size() == std::size(kFewer) + 1) {
    plain = &without_detail;
  }
  for (std::size_t i = 0; i < fewer.size() && i < std::size(kFewer); ++i) {
    if (materials <= kFewer[i]) return plain ? (*plain)[i] : fewer[i];
  }
  return plain ? plain->back() : colour;
}

}  // namespace bv_render::render::terrain
