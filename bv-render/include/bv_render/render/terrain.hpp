// The terrain's GPU side: its seven textures (blend weights, materials, lightmap, detail and
// macro maps, material normal maps) and its three pipelines (depth pre-pass, colour, shadows).
#pragma once

#include <array>
#include <cstdint>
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

  // Images of the wrong size are refused with a message naming them.
  [[nodiscard]] static tl::expected<TerrainTextures, std::string> create(gpu::Device& device,
                                                           const scene::Scene& scene,
                                                           const RenderSettings& settings);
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

struct Pipelines {
  gpu::Pipeline depth_only;
  gpu::Pipeline colour;  // any blend
  gpu::Pipeline shadow;  // "terrain shadows"
  // The colour pipelines for ground that blends at most 1, 2 and 4 materials at any point: the
  // same colour with fewer reads.
  std::vector<gpu::Pipeline> fewer;
  const gpu::Pipeline& colour_for(std::uint8_t materials) const noexcept;
};
[[nodiscard]] tl::expected<Pipelines, std::string> pipelines(const setup::RenderContext& ctx);

}  // namespace bv_render::render::terrain
