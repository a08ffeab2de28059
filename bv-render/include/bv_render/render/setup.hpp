// What every part of a renderer is built from: the render settings, the graphics extras, the
// context handed to each pipeline builder, the main samplers, the group-0 bind group, the
// viewport-clear and upscale-blit pipelines, and the frame constants derived once from a scene.
//
// Pipeline builders return the driver's compile or link log as their error, so a broken shader
// is reported with the reason rather than drawing nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"
#include "bv_render/render/globals.hpp"
#include "bv_render/render/shader.hpp"

namespace bv_render::scene {
struct Scene;
}

namespace bv_render::post {

// The graphics extras of the render settings.
struct Extras {
  float bloom = 0.0f;            // 0..1
  float normal_strength = 0.0f;  // 0..2
  float ao_strength = 0.0f;      // 0..2
  std::uint8_t ssao = 0;         // 0 off, 1, 2
  std::uint8_t shadows = 0;      // 0 low, 1 soft, 2 and above high
  bool glass_jar = false;
  bool hdr = false;
  bool normal_maps = false;

  // The fields that decide which targets and pipelines exist: a renderer is rebuilt when these
  // change. (glass, HDR, normal maps, SSAO capped at 2, shadows capped at 2).
  std::array<std::uint8_t, 5> fixed() const noexcept;
  // Post-processing runs when SSAO, glass or HDR is on.
  bool needs_post() const noexcept { return ssao > 0 || glass_jar || hdr; }
};

}  // namespace bv_render::post

namespace bv_render::render {

struct RenderSettings {
  float detail_adjust = 1.0f;               // 0.01..10
  std::uint32_t skipped_detail_levels = 0;  // 0..8
  float shadow_detail = 1.0f;
  std::uint32_t mip_reduction = 0;            // shape textures
  std::uint32_t sky_mip_reduction = 0;        // sky faces
  std::uint32_t terrain_texture_detail = 0;   // terrain textures
  float render_scale = 1.0f;                  // 0.25..1
  post::Extras extras;
  std::uint16_t anisotropy = 1;  // 1..16; 0 reads as 1, larger as 16

  // The settings of renderers that draw only objects (the object preview).
  static RenderSettings objects_only() noexcept;
  std::uint16_t clamped_anisotropy() const noexcept;
};

}  // namespace bv_render::render

namespace bv_render::render::setup {

inline constexpr gpu::TextureFormat kDepthFormat = gpu::TextureFormat::depth24_plus_stencil8;

// The bytes of one trivially copyable value, for buffer writes.
template <typename T>
std::span<const std::uint8_t> bytes_of(const T& value) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}

// The bytes of a list of trivially copyable values, for buffer writes.
template <typename T>
std::span<const std::uint8_t> bytes_of_items(std::span<const T> items) noexcept {
  static_assert(std::is_trivially_copyable_v<T>);
  return {reinterpret_cast<const std::uint8_t*>(items.data()), items.size_bytes()};
}

// A buffer of `usage` (plus copy_dst) holding `bytes`; at least 4 bytes long, so an empty list
// still makes a buffer to bind.
[[nodiscard]] tl::expected<gpu::Buffer, std::string> filled_buffer(gpu::Device& device, std::string_view label,
                                                     std::uint32_t usage, std::span<const std::uint8_t> bytes);
template <typename T>
[[nodiscard]] tl::expected<gpu::Buffer, std::string> filled_buffer(gpu::Device& device, std::string_view label,
                                                     std::uint32_t usage, std::span<T> items) {
  static_assert(std::is_trivially_copyable_v<T>);
  return filled_buffer(device, label, usage, bytes_of_items(std::span<const std::remove_const_t<T>>(items)));
}

// What each pipeline builder needs.
struct RenderContext {
  gpu::Device& device;
  const RenderSettings& settings;
  gpu::TextureFormat colour_format;  // the scene's colour format
};

// The scene's colour format: the target's without post-processing, else the HDR format
// (11-11-10 float where the device renders it, else 16-bit float RGBA).
gpu::TextureFormat hdr_format(const gpu::Device& device) noexcept;
gpu::TextureFormat scene_format(const gpu::Device& device, gpu::TextureFormat target,
                                const post::Extras& extras) noexcept;

// A pipeline of the scene module: `desc` with its stages' sources filled in; the fragment stage's
// from `fragment_source` when one is given (a variant of the entry).
[[nodiscard]] tl::expected<gpu::Pipeline, std::string> scene_pipeline(gpu::Device& device, gpu::PipelineDesc desc,
                                                        shader::Entry vertex, shader::Entry fragment,
                                                        std::optional<std::string> fragment_source = std::nullopt);

// The main sampler (repeat, trilinear, the settings' anisotropy, finest level = the terrain
// texture detail capped at 8) and the normal-map sampler (the same without anisotropy).
struct Samplers {
  gpu::Sampler main;
  gpu::Sampler normal;
};
[[nodiscard]] tl::expected<Samplers, std::string> samplers(gpu::Device& device, const RenderSettings& settings);

// The viewport clear: a triangle over the viewport at the far plane in the fog colour.
[[nodiscard]] tl::expected<gpu::Pipeline, std::string> viewport_clear(const RenderContext& ctx);

// The upscale blit: a replacing and a premultiplied-over pipeline, and their sampler.
struct Blit {
  gpu::Pipeline replace;
  gpu::Pipeline over;
  gpu::Sampler sampler;
};
[[nodiscard]] tl::expected<Blit, std::string> blit(gpu::Device& device, gpu::TextureFormat target_format);

// The frame values fixed by the scene, written into the globals each frame.
struct FrameConstants {
  std::array<double, 4> clear{};  // the linear fog colour, alpha 1
  Vec4 fog_color{};               // the same in single precision
  Vec4 params{};  // fog start (m), visible distance (m), terrain size in samples, metres per material tile
  Vec4 terrain{};
  std::array<Vec4, 3> fog_volumes{};
  Vec4 sun_dir{};
  Vec4 sun_color{};
  Vec4 ambient{};
  float near_plane = 0.5f;
  float far_plane = 120.0f;  // 1.2 x max(visible distance, 100); finite

  // How many fog bands a stage must evaluate: up to the last in use (visible distance above 0).
  std::uint32_t fog_bands() const noexcept;
  float fog_start() const noexcept { return params[0]; }
  float visible_distance() const noexcept { return params[1]; }

  static FrameConstants from_scene(const scene::Scene& scene) noexcept;
};

}  // namespace bv_render::render::setup
