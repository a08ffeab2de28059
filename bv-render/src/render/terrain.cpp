#include "bv_render/render/terrain.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_render/loadstats.hpp"
#include "bv_render/render/upload.hpp"

namespace bv_render::render::terrain {

namespace {

using gpu::TextureFormat;

constexpr std::uint32_t kLayerSize = 512;
// The blends that have a colour pipeline of their own (Pipelines::fewer).
constexpr std::uint32_t kFewer[] = {1, 2, 4};
constexpr std::size_t kLayerBytes = std::size_t{kLayerSize} * kLayerSize * 4;

// A size x size image; a scene without one (size 0, no bytes) gets a 1 x 1 texel of `fill`, so
// no texture is ever zero-sized.
[[nodiscard]] tl::expected<gpu::Texture, std::string> square(gpu::Device& device, std::string_view what,
                                                             std::uint32_t size, TextureFormat format,
                                                             const scene::Image& image, std::uint8_t fill) {
  if (size == 0 && image.empty()) {
    const scene::Image texel(4, fill);
    return upload::texture(device, 1, 1, format, texel);
  }
  if (size == 0 || image.size() != std::size_t{size} * size * 4) {
    return tl::unexpected(fmt::format("terrain {}: {} bytes for a {} x {} image", what,
                                      image.size(), size, size));
  }
  return upload::texture(device, size, 1, format, image);
}

// A 512 x 512 image, or the 2 x 2 mid-grey placeholder.
[[nodiscard]] tl::expected<gpu::Texture, std::string> optional_map(gpu::Device& device, std::string_view what,
                                                                   const std::optional<scene::Image>& image) {
  if (image) return square(device, what, kLayerSize, TextureFormat::rgba8_unorm, *image, kMidGrey);
  const scene::Image grey(2 * 2 * 4, kMidGrey);
  return upload::texture(device, 2, 1, TextureFormat::rgba8_unorm, grey);
}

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
  const std::vector<std::uint8_t> flat{128, 128, 255, 255, 128, 128, 255, 255};
  return upload::texture(device, 1, 2, TextureFormat::rgba8_unorm, flat);
}

}  // namespace

tl::expected<TerrainTextures, std::string> TerrainTextures::create(gpu::Device& device,
                                                                   const scene::Scene& scene,
                                                                   const RenderSettings& settings) {
  const auto span = loadstats::span([] { return std::string("renderer: terrain textures + mips"); });
  const std::uint32_t n = scene.terrain_size;
  gpu::Texture lo = BV_TRY(square(device, "alpha_lo", n, TextureFormat::rgba8_unorm, scene.alpha_lo, 0));
  gpu::Texture hi = BV_TRY(square(device, "alpha_hi", n, TextureFormat::rgba8_unorm, scene.alpha_hi, 0));
  gpu::Texture materials = BV_TRY(material_array(device, scene));
  gpu::Texture light = BV_TRY(square(device, "lightmap", scene.lightmap_size,
                                     TextureFormat::rgba8_unorm_srgb, scene.lightmap_rgba, 255));
  gpu::Texture detail = BV_TRY(optional_map(device, "detail", scene.detail));
  gpu::Texture macro = BV_TRY(optional_map(device, "macro", scene.macro_texture));
  gpu::Texture normals = BV_TRY(normal_array(device, scene, settings.extras.normal_maps));
  return TerrainTextures{std::move(lo),     std::move(hi),    std::move(materials), std::move(light),
                         std::move(detail), std::move(macro), std::move(normals)};
}

Tiles tiles(std::span<const scene::TerrainVertex> vertices, std::span<const std::uint32_t> indices,
            std::int64_t squares) {
  Tiles out;
  if (squares <= 0 || indices.size() != static_cast<std::size_t>(squares * squares) * 6) return out;
  out.indices.reserve(indices.size());
  const std::int64_t side = (squares + kTileSquares - 1) / kTileSquares;
  for (std::int64_t ty = 0; ty < side; ++ty) {
    for (std::int64_t tx = 0; tx < side; ++tx) {
      Tile tile;
      tile.first = static_cast<std::uint32_t>(out.indices.size());
      tile.lo = {INFINITY, INFINITY, INFINITY};
      tile.hi = {-INFINITY, -INFINITY, -INFINITY};
      for (std::int64_t y = ty * kTileSquares; y < std::min(squares, (ty + 1) * kTileSquares); ++y) {
        for (std::int64_t x = tx * kTileSquares; x < std::min(squares, (tx + 1) * kTileSquares); ++x) {
          const auto at = static_cast<std::size_t>(y * squares + x) * 6;
          for (std::size_t k = at; k < at + 6; ++k) {
            const std::uint32_t v = indices[k];
            out.indices.push_back(v);
            if (v >= vertices.size()) continue;
            for (std::size_t a = 0; a < 3; ++a) {
              tile.lo[a] = std::min(tile.lo[a], vertices[v].position[a]);
              tile.hi[a] = std::max(tile.hi[a], vertices[v].position[a]);
            }
          }
        }
      }
      tile.count = static_cast<std::uint32_t>(out.indices.size()) - tile.first;
      if (tile.lo[0] <= tile.hi[0]) out.tiles.push_back(tile);
    }
  }
  return out;
}

void blend_counts(Tiles& tiles, std::span<const scene::TerrainVertex> vertices, const scene::Image& alpha_lo,
                  const scene::Image& alpha_hi, std::uint32_t size) {
  const std::size_t texels = std::size_t{size} * size;
  if (size == 0 || alpha_lo.size() != texels * 4 || alpha_hi.size() != texels * 4) return;
  // The materials of weight above 0 at each grid point, one bit each.
  std::vector<std::uint8_t> mask(texels, 0);
  for (std::size_t p = 0; p < texels; ++p) {
    for (std::size_t k = 0; k < 4; ++k) {
      mask[p] |= static_cast<std::uint8_t>((alpha_lo[p * 4 + k] > 0 ? 1u : 0u) << k);
      mask[p] |= static_cast<std::uint8_t>((alpha_hi[p * 4 + k] > 0 ? 1u : 0u) << (k + 4));
    }
  }
  // The weight maps wrap, as their sampler does.
  const auto n = static_cast<std::int64_t>(size);
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return mask[static_cast<std::size_t>(((y % n + n) % n) * n + (x % n + n) % n)];
  };
  for (Tile& tile : tiles.tiles) {
    int most = 0;
    for (std::uint32_t k = tile.first; k + 6 <= tile.first + tile.count; k += 6) {
      // The square's lowest corner, from the grid indices of its vertices.
      float gx = INFINITY, gy = INFINITY;
      for (std::uint32_t c = k; c < k + 6; ++c) {
        const std::uint32_t v = tiles.indices[c];
        if (v >= vertices.size()) continue;
        gx = std::min(gx, vertices[v].grid[0]);
        gy = std::min(gy, vertices[v].grid[1]);
      }
      if (!std::isfinite(gx) || !std::isfinite(gy)) continue;
      const auto x0 = static_cast<std::int64_t>(std::floor(gx)), y0 = static_cast<std::int64_t>(std::floor(gy));
      std::uint8_t used = 0;
      for (std::int64_t y = y0 - 1; y <= y0 + 2; ++y) {
        for (std::int64_t x = x0 - 1; x <= x0 + 2; ++x) used |= at(x, y);
      }
      most = std::max(most, std::popcount(used));
    }
    tile.materials = static_cast<std::uint8_t>(most);
  }
}

gpu::VertexBufferLayout vertex_layout() {
  using gpu::VertexFormat;
  return {32, gpu::VertexStep::vertex,
          {{0, 0, VertexFormat::float32x3}, {1, 12, VertexFormat::float32x3},
           {2, 24, VertexFormat::float32x2}}};
}

tl::expected<Pipelines, std::string> pipelines(const setup::RenderContext& ctx) {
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
  d.depth = gpu::DepthState{gpu::CompareFunction::less_equal, false};
  gpu::Pipeline colour = BV_TRY(setup::scene_pipeline(ctx.device, d, Entry::vs_terrain, Entry::fs_terrain,
                                                      shader::terrain_fragment(8, ctx.settings.extras.normal_maps)));
  std::vector<gpu::Pipeline> fewer;
  for (const std::uint32_t most : kFewer) {
    fewer.push_back(BV_TRY(setup::scene_pipeline(ctx.device, d, Entry::vs_terrain, Entry::fs_terrain,
                                                 shader::terrain_fragment(most, ctx.settings.extras.normal_maps))));
  }
  // The caster index comes from the per-instance "caster indices" buffer in slot 1.
  d.label = "terrain shadows";
  d.vertex_buffers.push_back({4, gpu::VertexStep::instance, {{3, 0, gpu::VertexFormat::uint32}}});
  d.blend = gpu::Blend::darken;
  gpu::Pipeline shadow =
      BV_TRY(setup::scene_pipeline(ctx.device, d, Entry::vs_terrain_shadow, Entry::fs_terrain_shadow,
                                   shader::terrain_shadow_fragment(ctx.settings.extras.shadows)));
  return Pipelines{std::move(depth_only), std::move(colour), std::move(shadow), std::move(fewer)};
}

const gpu::Pipeline& Pipelines::colour_for(std::uint8_t materials) const noexcept {
  for (std::size_t i = 0; i < fewer.size() && i < std::size(kFewer); ++i) {
    if (materials <= kFewer[i]) return fewer[i];
  }
  return colour;
}

}  // namespace bv_render::render::terrain
