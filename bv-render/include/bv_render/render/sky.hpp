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
  std::uint32_t sprites_drawn = 0;  // what the pipeline was compiled for
};

// None when the scene has no sky faces. With `earlier`, a sky made by an earlier call, its
// pipeline is taken over when it draws as many sprites, and its faces when `same_faces` says
// they were made from the same pictures, instead of compiling and uploading them again.
[[nodiscard]] tl::expected<std::optional<Sky>, std::string> create(const setup::RenderContext& ctx,
                                                     const scene::Scene& scene, Sky* earlier = nullptr,
                                                     bool same_faces = false);

}  // namespace bv_render::render::sky
