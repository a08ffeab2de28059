// Dynamic shadows: the "shadow casters" records, the square atlas whose 8 x 8 tiles hold each
// caster's silhouette seen along the light, and the pipeline that draws the silhouettes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"
#include "bv_render/render/setup.hpp"

namespace bv_render::render::shadows {

// One caster as the shaders read it (64 bytes).
struct ShadowCaster {
  Vec4 center{};  // xyz centre of the caster's shape, w box radius r
  Vec4 dir{};     // xyz unit light direction, w shadow length
  Vec4 u{};       // xyz unit axis across the light, w opacity
  Vec4 v{};       // xyz second axis across the light, w atlas tile index
};
static_assert(sizeof(ShadowCaster) == 64 && std::is_trivially_copyable_v<ShadowCaster>);

inline constexpr std::uint32_t kMaxCasters = 64;
inline constexpr std::uint32_t kTilesPerRow = 8;

// Whether a caster can be drawn: a box radius that is a positive finite number (every lookup
// divides by it). Others are left out of the caster list.
bool castable(const ShadowCaster& caster) noexcept;

// Atlas size and texels per tile of a shadow quality: 512/64, 1024/128, 2048/256 from 2 on.
struct AtlasSize {
  std::uint32_t size;
  std::uint32_t tile;
};
AtlasSize atlas_size(std::uint8_t quality) noexcept;

// The viewport of tile k: ((k mod 8) x tile, (k div 8) x tile, tile, tile).
std::array<std::uint32_t, 4> tile_viewport(std::uint32_t k, std::uint32_t tile) noexcept;

struct Targets {
  gpu::Buffer casters;         // "shadow casters", 64 records
  gpu::Buffer caster_indices;  // 0..63 as per-instance caster indices of the terrain shadows
  gpu::Texture atlas;          // "shadow atlas", 8-bit single channel
};
[[nodiscard]] tl::expected<Targets, std::string> targets(gpu::Device& device, const RenderSettings& settings);

struct Atlas {
  gpu::Pipeline pipeline;     // "shadow atlas"
  gpu::BindGroup bind_group;  // "shadow atlas": globals (0) and casters (7)
};
[[nodiscard]] tl::expected<Atlas, std::string> atlas_pipeline(gpu::Device& device, const gpu::Buffer& globals,
                                                const gpu::Buffer& casters);

}  // namespace bv_render::render::shadows
