/*
 * Supplies the parts of a shadow atlas: a test for usable casters, dimensions per quality level,
 * the viewport of a tile, and the GPU buffers, texture and pipeline. The atlas pipeline is built
 * apart from the targets, so a caster buffer has to exist before it can be bound.
 */
#include "bv_render/render/shadows.hpp"

#include <cmath>
#include <vector>

#include "bv_base/result.hpp"
#include "bv_render/render/meshes.hpp"

namespace bv_render::render::shadows {

bool castable(const ShadowCaster& caster) noexcept {
  // NaN already fails the comparison, but infinity would pass it, hence the finite check.
  return std::isfinite(caster.center[3]) && caster.center[3] > 0.0f;
}

AtlasSize atlas_size(std::uint8_t quality) noexcept {
  // Both numbers double per level, keeping their ratio at 8 (512/64, 2048/256). Any quality above
  // 1 gets the largest.
  if (quality == 0) return {512, 64};
  if (quality == 1) return {1024, 128};
  return {2048, 256};
}

std::array<std::uint32_t, 4> tile_viewport(std::uint32_t k, std::uint32_t tile) noexcept {
  // Tiles fill row by row: with tile 64, k equal to kTilesPerRow starts at x 0, y 64. k is not
  // bounded here.
  return {(k % kTilesPerRow) * tile, (k / kTilesPerRow) * tile, tile, tile};
}

tl::expected<Targets, std::string> targets(gpu::Device& device, const RenderSettings& settings) {
  gpu::Buffer casters = BV_TRY(device.create_buffer(
      {"shadow casters", kMaxCasters * sizeof(ShadowCaster), gpu::buffer_usage::storage | gpu::buffer_usage::copy_dst}));
  std::vector<std::uint32_t> order(kMaxCasters);
  // Entry k holds k, so a vertex fetch yields the caster's own index.
  for (std::uint32_t k = 0; k < kMaxCasters; ++k) order[k] = k;
  gpu::Buffer indices =
      BV_TRY(setup::filled_buffer(device, "caster indices", gpu::buffer_usage::vertex, std::span(order)));
  const AtlasSize size = atlas_size(settings.extras.shadows);
  gpu::Texture atlas = BV_TRY(device.create_texture(
      {"shadow atlas", size.size, size.size, 1, 1, gpu::TextureFormat::r8_unorm, gpu::TextureDimension::d2}));
  return Targets{std::move(casters), std::move(indices), std::move(atlas)};
}

tl::expected<Atlas, std::string> atlas_pipeline(gpu::Device& device, const gpu::Buffer& globals,
                                                const gpu::Buffer& casters) {
  gpu::PipelineDesc d;
  d.label = "shadow atlas";
  d.vertex_buffers = {meshes::vertex_layout(), meshes::instance_layout()};
  gpu::Pipeline pipeline = BV_TRY(
      setup::scene_pipeline(device, d, shader::Entry::vs_shadow_atlas, shader::Entry::fs_shadow_atlas));
  // Slots 0 and 7 must match the bindings in the shader entries.
  const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::uniform(0, globals),
                                         gpu::BindGroupEntry::storage(7, casters)};
  gpu::BindGroup group = BV_TRY(device.create_bind_group("shadow atlas", entries));
  return Atlas{std::move(pipeline), std::move(group)};
}

}  // namespace bv_render::render::shadows
