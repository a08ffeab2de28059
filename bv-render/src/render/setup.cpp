/*
 * Turns settings and scene data into the small pieces the renderer is built from: texture formats,
 * samplers, filled buffers, simple pipelines and the constants of a frame. viewport_clear and blit
 * both compile through scene_pipeline, which fetches the shader text and names both stages in an
 * error. FrameConstants::from_scene makes scene values fit for the shaders, and its fog_bands
 * tells the renderer how many bands to compile for.
 */
#include "bv_render/render/setup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_render/scene.hpp"

namespace bv_render::post {

// The extras that take part in Renderer::reuse_key; the ones left out may differ without
// preventing reuse. Levels are capped at 2, so shadows of 2 and 5 compare equal.
std::array<std::uint8_t, 5> Extras::fixed() const noexcept {
  return {static_cast<std::uint8_t>(glass_jar), static_cast<std::uint8_t>(hdr),
          static_cast<std::uint8_t>(normal_maps), std::min<std::uint8_t>(ssao, 2),
          std::min<std::uint8_t>(shadows, 2)};
}

}  // namespace bv_render::post

namespace bv_render::render {

RenderSettings RenderSettings::objects_only() noexcept {
  RenderSettings s;
  s.detail_adjust = 1.0f;
  s.skipped_detail_levels = 0;
  s.shadow_detail = 1.0f;
  s.render_scale = 1.0f;
  // Filled by position, so the values must follow the order of the members in Extras.
  s.extras = post::Extras{0.0f, 0.4f, 1.0f, 0, 0, false, false, false};
  s.anisotropy = 16;
  return s;
}

// Keeps the value within 1 to 16: 0 becomes 1 and 64 becomes 16.
std::uint16_t RenderSettings::clamped_anisotropy() const noexcept {
  return std::clamp<std::uint16_t>(anisotropy, 1, 16);
}

}  // namespace bv_render::render

namespace bv_render::render::setup {

// The packed format takes 4 bytes a texel against 8 but has no alpha channel, and not every device
// can render to it.
gpu::TextureFormat hdr_format(const gpu::Device& device) noexcept {
  return device.features().contains(gpu::Feature::rg11b10_renderable)
             ? gpu::TextureFormat::rg11b10_ufloat
             : gpu::TextureFormat::rgba16_float;
}

gpu::TextureFormat scene_format(const gpu::Device& device, gpu::TextureFormat target,
                                const post::Extras& extras) noexcept {
  return extras.needs_post() ? hdr_format(device) : target;
}

// A given fragment_source replaces the text of the fragment stage, while the entry still names it
// in errors. vs and fs are locals so that the text lives until create_pipeline has returned.
tl::expected<gpu::Pipeline, std::string> scene_pipeline(gpu::Device& device, gpu::PipelineDesc desc,
                                                        shader::Entry vertex, shader::Entry fragment,
                                                        std::optional<std::string> fragment_source) {
  const std::string vs = shader::source(vertex);
  const std::string fs = fragment_source ? std::move(*fragment_source) : shader::source(fragment);
  desc.vertex_glsl = vs;
  desc.fragment_glsl = fs;
  auto p = device.create_pipeline(desc);
  if (!p) {
    return tl::unexpected(fmt::format("{} ({} / {}): {}", shader::kLabel, shader::name(vertex),
                                      shader::name(fragment), p.error()));
  }
  return p;
}

tl::expected<gpu::Buffer, std::string> filled_buffer(gpu::Device& device, std::string_view label,
                                                     std::uint32_t usage, std::span<const std::uint8_t> bytes) {
  // At least 4 bytes, so empty input, such as a scene without terrain, still gives a real buffer;
  // the write is then skipped.
  const std::uint64_t size = std::max<std::uint64_t>(bytes.size(), 4);
  gpu::Buffer b = BV_TRY(device.create_buffer({label, size, usage | gpu::buffer_usage::copy_dst}));
  if (!bytes.empty()) BV_TRY(device.write_buffer(b, 0, bytes));
  return b;
}

tl::expected<Samplers, std::string> samplers(gpu::Device& device, const RenderSettings& settings) {
  gpu::SamplerDesc d;
  d.label = "main";
  d.address_u = gpu::AddressMode::repeat;
  d.address_v = gpu::AddressMode::repeat;
  d.address_w = gpu::AddressMode::clamp_to_edge;
  d.mag_filter = d.min_filter = d.mipmap_filter = gpu::FilterMode::linear;
  // Leaves out the finest mip levels: a setting of 3 starts at level 3, and anything above 8
  // counts as 8.
  d.lod_min = static_cast<float>(std::min<std::uint32_t>(settings.terrain_texture_detail, 8));
  d.lod_max = 32.0f;
  d.anisotropy = settings.clamped_anisotropy();
  gpu::Sampler main = BV_TRY(device.create_sampler(d));
  d.label = "normal maps";
  // The descriptor is reused, so this sampler keeps the repeat, filter and level settings of the
  // main one and differs only in anisotropy.
  d.anisotropy = 1;
  gpu::Sampler normal = BV_TRY(device.create_sampler(d));
  return Samplers{std::move(main), std::move(normal)};
}

tl::expected<gpu::Pipeline, std::string> viewport_clear(const RenderContext& ctx) {
  gpu::PipelineDesc d;
  d.label = "viewport clear";
  // The clear triangle lies at depth 1; with this comparison it passes whatever depth is already
  // there.
  d.depth = gpu::DepthState{gpu::CompareFunction::always, false};
  return scene_pipeline(ctx.device, d, shader::Entry::vs_clear, shader::Entry::fs_clear);
}

tl::expected<Blit, std::string> blit(gpu::Device& device, gpu::TextureFormat) {
  gpu::PipelineDesc d;
  d.label = "blit";
  gpu::Pipeline replace = BV_TRY(scene_pipeline(device, d, shader::Entry::vs_blit, shader::Entry::fs_blit));
  // Set only after the first pipeline is made, so replace overwrites the target and over blends a
  // picture whose colour is already multiplied by its alpha.
  d.blend = gpu::Blend::premultiplied_over;
  gpu::Pipeline over = BV_TRY(scene_pipeline(device, d, shader::Entry::vs_blit, shader::Entry::fs_blit));
  gpu::SamplerDesc s;
  s.label = "blit";
  s.mag_filter = s.min_filter = gpu::FilterMode::linear;
  s.mipmap_filter = gpu::FilterMode::nearest;
  gpu::Sampler sampler = BV_TRY(device.create_sampler(s));
  return Blit{std::move(replace), std::move(over), std::move(sampler)};
}

namespace {

Vec4 vec4(const std::array<float, 4>& a) { return {a[0], a[1], a[2], a[3]}; }

}  // namespace

// Counts up to the last band in use, dropping only trailing ones: visible distances 50, 0, 0 give
// 1, but 50, 0, 20 give 3. The negated test also drops a NaN.
std::uint32_t FrameConstants::fog_bands() const noexcept {
  std::uint32_t n = 3;
  while (n > 0 && !(fog_volumes[n - 1][0] > 0.0f)) --n;
  return n;
}

FrameConstants FrameConstants::from_scene(const scene::Scene& scene) noexcept {
  FrameConstants c;
  for (std::size_t i = 0; i < 3; ++i) {
    // clamp lets a NaN through, so the next line turns it into 0. The power makes the colour
    // linear: 0.5 becomes about 0.218.
    const float v = std::clamp(scene.fog_color[i], 0.0f, 1.0f);
    c.fog_color[i] = std::pow(std::isnan(v) ? 0.0f : v, 2.2f);
    c.clear[i] = c.fog_color[i];
  }
  c.fog_color[3] = 1.0f;
  c.clear[3] = 1.0;
  // A visible distance that is not a finite number counts as 100, so the far plane stays finite.
  float visible = scene.visible_distance;
  if (!std::isfinite(visible)) visible = 100.0f;
  // Half the largest float, so that the factor 1.2 below cannot overflow.
  visible = std::min(visible, std::numeric_limits<float>::max() / 2.0f);
  // A distance of 500 gives a far plane of 600; anything up to 100 gives 120.
  c.far_plane = 1.2f * std::max(visible, 100.0f);
  c.near_plane = 0.5f;
  // The shaders get the scene's own visible distance, not the adjusted one. They divide world
  // positions by the last value, so ground materials repeat every 32 units.
  c.params = {scene.fog_distance, scene.visible_distance, static_cast<float>(scene.terrain_size), 32.0f};
  c.terrain = {scene.origin, scene.square_size, static_cast<float>(scene.terrain_size),
               scene.macro_texture ? 1.0f : 0.0f};
  // Volumes after the third are ignored, as the shader's array holds three.
  for (std::size_t i = 0; i < 3 && i < scene.fog_volumes.size(); ++i) {
    const auto& v = scene.fog_volumes[i];
    c.fog_volumes[i] = {v[0], v[1], v[2], 0.0f};
  }
  c.sun_dir = {scene.sun_dir.x, scene.sun_dir.y, scene.sun_dir.z, 0.0f};
  c.sun_color = vec4(scene.sun_color);
  c.ambient = vec4(scene.ambient);
  return c;
}

}  // namespace bv_render::render::setup
