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
};
struct Tiles {
  std::vector<std::uint32_t> indices;
  std::vector<Tile> tiles;
};
// The tiles of a mesh whose `indices` hold six per square, a block of `squares` x `squares`
// row by row; none for an empty or malformed mesh.
Tiles tiles(std::span<const scene::TerrainVertex> vertices, std::span<const std::uint32_t> indices,
            std::int64_t squares);

struct Pipelines {
  gpu::Pipeline depth_only;
  gpu::Pipeline colour;
  gpu::Pipeline shadow;  // "terrain shadows"
};
[[nodiscard]] tl::expected<Pipelines, std::string> pipelines(const setup::RenderContext& ctx);

}  // namespace bv_render::render::terrain
