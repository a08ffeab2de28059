// The sky's GPU side: the face array, up to two sky sprites with their uniform, the sampler,
// the box's vertices and the pipeline that draws them on the far plane.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"
#include "bv_render/render/setup.hpp"
#include "bv_render/scene.hpp"

namespace bv_render::render::sky {

// "sky sprites": element 0 x the number drawn (at most 2), then per sprite (unit direction,
// tan(angular radius)).
using SpriteInfo = std::array<Vec4, 3>;
SpriteInfo sprite_info(const std::vector<scene::SkySprite>& sprites) noexcept;

gpu::VertexBufferLayout vertex_layout();

struct Sky {
  gpu::Pipeline pipeline;
  gpu::Texture faces;
  gpu::Texture sprites;  // always an array of at least two layers
  gpu::Sampler sampler;
  gpu::Buffer info;      // "sky sprites"
  gpu::BindGroup bind_group;  // "sky", group 1
  gpu::Buffer vertices;  // "sky"
  std::uint32_t vertex_count = 0;
};

// None when the scene has no sky faces.
[[nodiscard]] tl::expected<std::optional<Sky>, std::string> create(const setup::RenderContext& ctx,
                                                     const scene::Scene& scene);

}  // namespace bv_render::render::sky
