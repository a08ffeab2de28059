// The terrain's GPU side: its seven textures (blend weights, materials, lightmap, detail and
// macro maps, material normal maps) and its three pipelines (depth pre-pass, colour, shadows).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"
#include "bv_render/render/setup.hpp"
#include "bv_render/scene.hpp"

namespace bv_render::render::terrain {

// Missing detail and macro maps: 2 x 2 texels of (128, 128, 128, 128), neutral once the shader
// doubles them.
inline constexpr std::uint8_t kMidGrey = 128;

struct TerrainTextures {
  gpu::Texture alpha_lo;         // N x N, weights of materials 0..3
  gpu::Texture alpha_hi;         // weights of materials 4..7
  gpu::Texture materials;        // 512 x 512 sRGB array, at least two layers
  gpu::Texture lightmap;         // sRGB
  gpu::Texture detail_tex;       // 512 x 512 or the 2 x 2 placeholder
  gpu::Texture macro_tex;        // 512 x 512 or the 2 x 2 placeholder
  gpu::Texture terrain_normals;  // an array of at least two layers (1 x 1 flat when off)

  // Images of the wrong size are refused with a message naming them. With `earlier`, the
  // textures of an earlier scene, its material and normal-map arrays are taken over when
  // `same_materials` says they were made from the same pictures and paths, and its detail map
  // when `same_detail` does, instead of being uploaded again.
  [[nodiscard]] static tl::expected<TerrainTextures, std::string> create(gpu::Device& device,
                                                           const scene::Scene& scene,
                                                           const RenderSettings& settings,
                                                           TerrainTextures* earlier = nullptr,
                                                           bool same_materials = false, bool same_detail = false);
};

// The terrain vertex buffer layout (32 bytes: position, normal, grid coordinates).
gpu::VertexBufferLayout vertex_layout();

// The terrain mesh cut into square tiles of kTileSquares x kTileSquares squares, each tile's
// triangles a contiguous run of `indices` (the mesh's own order within the tile), with the box
// of its vertices. A view draws only the tiles it can see, nearest first, so the far side of the
// mesh costs no vertex work and the depth test rejects what nearer tiles hide.
inline constexpr std::int64_t kTileSquares = 8;
struct Tile {
  std::uint32_t first = 0, count = 0;  // into `indices`
  std::array<float, 3> lo{}, hi{};     // world box of its vertices
  std::uint8_t materials = 8;          // the most materials a point of it blends (blend_counts)
};
struct Tiles {
  std::vector<std::uint32_t> indices;
  std::vector<Tile> tiles;
};
// The tiles of a mesh whose `indices` hold six per square, a block of `squares` x `squares`
// row by row; none for an empty or malformed mesh.
Tiles tiles(std::span<const scene::TerrainVertex> vertices, std::span<const std::uint32_t> indices,
            std::int64_t squares);

// Sets each tile's `materials`: the most materials of weight above 0 at the grid points that
// weigh in a point of it. A point takes the weights of its square's four corners; the ring of
// points around the square is counted too, for the coarser weight levels read at grazing angles.
// Tiles are left at 8 when the weight maps do not hold size x size texels.
void blend_counts(Tiles& tiles, std::span<const scene::TerrainVertex> vertices, const scene::Image& alpha_lo,
                  const scene::Image& alpha_hi, std::uint32_t size);

// The materials the weight maps weigh anywhere, bit i for material i (all eight when the maps do
// not hold size x size texels).
std::uint8_t weighed_materials(const scene::Image& alpha_lo, const scene::Image& alpha_hi, std::uint32_t size);

// Levels of detail: the tiles grouped in a quadtree of chunks. A chunk of level L covers
// 2^L x 2^L tiles and is drawn as 8 x 8 cells of 2^L x 2^L squares (level 0 as the mesh has
// it), so a draw holds about as many triangles at any level, and far ground costs few small
// triangles. A view draws level L from kLodNear x 2^(L - 1) m away on (by the nearest point of
// the chunk's box); each chunk's outer edge takes the vertices of the finer of itself and the
// neighbour across it, so no crack opens where levels meet.
inline constexpr float kLodNear = 96.0f;
struct Chunk {
  Tile tile;                // level 0: the tile; above: the box and blend count of its tiles
  std::uint32_t level = 0;
  std::int64_t x = 0, y = 0;  // its first square in the block (column, row)
  bool whole = true;          // it lies wholly inside the block (a coarser level is drawn only so)
};
struct ChunkTree {
  std::int64_t squares = 0;  // of the block, per side
  std::int64_t side = 0;     // tiles per side
  // levels[L]: the chunks of level L row by row, ceil(side / 2^L) per row.
  std::vector<std::vector<Chunk>> levels;
};
// The tree over `tiles` of a block meshed as the scene meshes it ((squares + 1)^2 vertices row
// by row); empty when the tiles or vertices do not match that.
ChunkTree chunk_tree(std::span<const scene::TerrainVertex> vertices, const Tiles& tiles, std::int64_t squares);

// The chunks one view draws, nearest first, and the level drawn over each tile (kNotDrawn where
// none is).
inline constexpr std::uint8_t kNotDrawn = 0xFF;
struct LodChoice {
  std::vector<const Chunk*> chunks;
  std::vector<std::uint8_t> level_at;  // per tile, row by row
};
// Chooses the chunks of a view from `camera`: none that `hidden` (a world box: lo, hi) rules
// out, the coarsest whose distance allows it, and level 0 over each tile of `fine` (tile column,
// row), where the ground must be drawn as the mesh has it.
LodChoice choose_chunks(const ChunkTree& tree, const std::array<float, 3>& camera,
                        std::span<const std::array<std::int64_t, 2>> fine,
                        const std::function<bool(const std::array<float, 3>&, const std::array<float, 3>&)>& hidden);
// Appends the triangles of one chosen chunk: a level-0 chunk's as the tiles' indices hold them
// (Tiles::indices); a coarser one's 8 x 8 cells, its outer ring stitched to the vertices of each
// neighbour's edge.
void chunk_triangles(const ChunkTree& tree, const LodChoice& choice, const Chunk& chunk,
                     std::span<const std::uint32_t> tile_indices, std::vector<std::uint32_t>& out);

// Whether the detail map can show on a tile seen from `camera`: whether its box comes within
// shader::kDetailReach of it, with a margin of 1 m for the shader's rounding.
bool detail_shows(const Tile& tile, const std::array<float, 3>& camera) noexcept;
// Whether normal maps can shade a tile seen from `camera`: whether its box comes within
// shader::kNormalReach of it, with the same margin.
bool relief_shows(const Tile& tile, const std::array<float, 3>& camera) noexcept;
// Whether a point light at `position` can light a tile: whether its box comes within the light's
// radius (at least 0.1 m, as the shader reads it), with the same margin.
bool lit_by(const Tile& tile, const std::array<float, 3>& position, float radius) noexcept;

struct Pipelines {
  gpu::Pipeline depth_only;
  gpu::Pipeline colour;  // any blend
  gpu::Pipeline shadow;  // "terrain shadows"
  // The colour pipelines for ground that blends at most 1, 2, 3 and 4 materials at any point: the
  // same colour with fewer reads.
  std::vector<gpu::Pipeline> fewer;
  // The same five (fewer, then colour) without the detail map, for tiles where it cannot show.
  std::vector<gpu::Pipeline> without_detail;
  // With normal maps on, the same five without the detail map and the normal maps, for tiles
  // neither can shade (empty without normal maps: without_detail reads none).
  std::vector<gpu::Pipeline> without_relief;
  std::uint32_t fog_bands = 3;  // the fog bands the colour and shadow stages evaluate
  std::uint8_t weighed = 0xFF;  // the materials the colour stages pick and read (bit i: material i)
  const gpu::Pipeline& colour_for(std::uint8_t materials, bool detail = true, bool relief = true) const noexcept;
};
// The pipelines for scenes whose fog bands in use are the first `fog_bands`
// (FrameConstants::fog_bands) and whose weight maps weigh only the materials of `weighed`
// (weighed_materials).
[[nodiscard]] tl::expected<Pipelines, std::string> pipelines(const setup::RenderContext& ctx, std::uint32_t fog_bands,
                                                             std::uint8_t weighed = 0xFF);

// The terrain bake: the ground's view-independent lit colour (its materials blended by their
// weights, times the macro factor and the lightmap) drawn once into levels around the camera, so
// that a terrain pixel reads it there instead of the two weight maps, up to eight materials, the
// macro map and the lightmap. The colours are held divided by the largest macro factor, which
// can lift a colour above what an 8-bit texel holds. Where point lights shine the lightmap is
// read per pixel too, since they light the colour without it; the detail map is where it shows.
// Level k holds kBakeSide x kBakeSide texels of 2^k level-0 texels each, a level-0 texel being
// one texel of the material level the main sampler reads at its finest. Each level's window is
// centred on the camera in steps of kBakeStep texels and kept toroidally (world texel i at
// storage texel i mod kBakeSide), so a window that moves bakes only the texels it newly covers.
inline constexpr std::int64_t kBakeSide = 1024;
inline constexpr std::int64_t kBakeStep = 16;
inline constexpr std::uint32_t kMaxBakeLevels = 12;
// A quarter of a level: the texels a frame bakes at most once the bake holds anything.
inline constexpr std::int64_t kBakeTexelsPerFrame = kBakeSide * kBakeSide / 4;

// Texels [x0, x1) x [y0, y1).
struct TexelRect {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const TexelRect&, const TexelRect&) = default;
};
using BakeWindow = std::array<std::int64_t, 2>;  // the window's lowest texel

// The window of a level for a camera at (x, y) in that level's texels.
BakeWindow bake_window(double x, double y) noexcept;
// The storage texels to bake when a level's window moves from `old` (none: it holds nothing
// yet) to `now`: the texels of the new window that the old one did not cover, as rectangles
// within [0, kBakeSide) on both axes.
std::vector<TexelRect> bake_rects(const std::optional<BakeWindow>& old, const BakeWindow& now);
// How far from the camera on each axis (m) level 0's window holds every point with its
// bilinear neighbours, wherever the window stands in its step; level k's holds 2^k times as far.
double bake_reach(float texel) noexcept;
// The levels whose outermost window holds the visible distance around the camera, at level-0
// texels of `texel` metres; 0 when more than kMaxBakeLevels would be needed. A bake has at
// least as many levels as the materials have mip levels from the one level 0 holds.
std::uint32_t bake_levels(float visible_distance, float texel) noexcept;

struct Bake {
  gpu::Texture texture;  // one layer per level
  gpu::Sampler sampler;  // bilinear, repeating, one level
  gpu::Buffer block;     // "terrain bake": the windows the shaders read
  gpu::Pipeline bake;    // draws level texels
  gpu::Pipeline colour;      // the terrain colour pass reading the bake, without point lights
  gpu::Pipeline colour_lit;  // the same with point lights
  // The same two without the detail map, for tiles where it cannot show (none: those draw too).
  std::vector<gpu::Pipeline> without_detail;
  float texel = 0.0f;        // level 0's texel size (m)
  float scale = 1.0f;        // the colours are held divided by this
  float material_level = 0.0f;
  // Per level, the window it is baked for (none until then) and the storage texels of that
  // window still to bake; a level holds its window when none are left.
  std::vector<std::optional<BakeWindow>> windows;
  std::vector<std::vector<TexelRect>> todo;
  // The finest level from which every level holds its window around the camera; the colour pass
  // reads none finer (those still hold another place, or part of it).
  std::uint32_t current_from = 0;
  std::int64_t last_texels = 0;  // baked by the last update

  // The colour pipeline of tiles drawn with or without point lights, where the detail map can
  // show or not (detail_shows).
  const gpu::Pipeline& colour_for(bool lights, bool detail) const noexcept;
  // A bake for a renderer without normal maps or anisotropy (which read the materials per
  // pixel), whose visible distance a few levels hold; none otherwise.
  [[nodiscard]] static tl::expected<std::optional<Bake>, std::string> create(const setup::RenderContext& ctx,
                                                                           const scene::Scene& scene);
  // Moves each level's window to the camera at (x, y) and bakes the texels it newly covers
  // through the group-0 resources (which bind this bake's texture and block). A frame bakes at
  // most kBakeTexelsPerFrame texels, in rows, coarsest level first: after a jump (a respawn, a
  // cut), whose new windows share little or nothing with the old, a level is baked over several
  // frames and the finer levels wait; a level is not read until all its texels are baked, so no
  // frame pays for the whole bake or a whole level (every level at once only while the bake holds
  // nothing yet).
  [[nodiscard]] tl::expected<void, std::string> update(gpu::Device& device, const gpu::BindGroup& group0, float x,
                                                       float y);
};

}  // namespace bv_render::render::terrain
