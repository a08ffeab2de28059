/*
 * Turns a scene's sky into the GPU objects a draw needs, or into an empty optional when the scene
 * has no sky faces. Face and sprite images are checked, joined end to end and uploaded as array
 * textures, then bound through one sampler beside a uniform buffer of sprite parameters. The
 * number of sprites, capped at two, goes into that buffer, the fragment shader's variant and the
 * returned Sky, and the three have to agree. A rebuild may move the face texture and the pipeline
 * out of an earlier Sky, so that one must not be drawn with afterwards.
 */
#include "bv_render/render/sky.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_render/render/upload.hpp"

namespace bv_render::render::sky {

namespace {

constexpr std::size_t kLayerBytes = std::size_t{512} * 512 * 4;

[[nodiscard]] tl::expected<gpu::Texture, std::string> layers(gpu::Device& device, std::string_view what,
                                                             const std::vector<const scene::Image*>& images) {
  std::vector<std::uint8_t> data;
  for (const scene::Image* image : images) {
    // Image i becomes layer i only if each one holds exactly 512 * 512 * 4 = 1048576 bytes;
    // another size would shift the layers behind it, so it is an error.
    if (image->size() != kLayerBytes) {
      return tl::unexpected(fmt::format("sky {}: {} bytes for a 512 x 512 image", what, image->size()));
    }
    data.insert(data.end(), image->begin(), image->end());
  }
  return upload::texture(device, 512, static_cast<std::uint32_t>(images.size()),
                         gpu::TextureFormat::rgba8_unorm_srgb, data);
}

// The sprite array: one layer per drawn sprite, padded with a clear layer to two; 2 x 2 clear
// layers when there is none.
[[nodiscard]] tl::expected<gpu::Texture, std::string> sprite_array(gpu::Device& device, const scene::Scene& scene) {
  const std::size_t count = std::min<std::size_t>(scene.sky_sprites.size(), 2);
  if (count == 0) {
    const std::vector<std::uint8_t> clear(2 * 2 * 4 * 2, 0);
    return upload::texture(device, 2, 2, gpu::TextureFormat::rgba8_unorm_srgb, clear);
  }
  // Has to outlive the layers() call, since the list below holds only pointers.
  const scene::Image blank(kLayerBytes, 0);
  std::vector<const scene::Image*> images;
  for (std::size_t i = 0; i < count; ++i) images.push_back(&scene.sky_sprites[i].image);
  if (images.size() < 2) images.push_back(&blank);
  return layers(device, "sprite", images);
}

}  // namespace

// Row 0 carries the count in its first float; row 1 + k carries sprite k's direction and the
// tangent of its size, so a single sprite leaves row 2 zero. The cap of two matches sprite_array.
SpriteInfo sprite_info(const std::vector<scene::SkySprite>& sprites) noexcept {
  SpriteInfo info{};
  const std::size_t count = std::min<std::size_t>(sprites.size(), 2);
  info[0][0] = static_cast<float>(count);
  for (std::size_t k = 0; k < count; ++k) {
    const auto& s = sprites[k];
    info[1 + k] = {s.dir.x, s.dir.y, s.dir.z, std::tan(s.size)};
  }
  return info;
}

gpu::VertexBufferLayout vertex_layout() {
  // The stride is 12 + 8 + 4 = 24 bytes. The scene's vertices are uploaded as they lie in memory,
  // so their struct must keep these offsets.
  return {24, gpu::VertexStep::vertex,
          {{0, 0, gpu::VertexFormat::float32x3}, {1, 12, gpu::VertexFormat::float32x2},
           {2, 20, gpu::VertexFormat::uint32}}};
}

tl::expected<std::optional<Sky>, std::string> create(const setup::RenderContext& ctx, const scene::Scene& scene,
                                                     Sky* earlier, bool same_faces) {
  if (scene.sky_faces.empty()) return std::optional<Sky>{};
  gpu::Device& device = ctx.device;
  std::vector<const scene::Image*> face_images;
  for (const auto& f : scene.sky_faces) face_images.push_back(&f);
  const scene::Image first = scene.sky_faces.front();
  // A lone face is doubled so that the array still has two layers.
  if (face_images.size() < 2) face_images.push_back(&first);
  gpu::Texture faces = earlier && same_faces ? std::move(earlier->faces) : BV_TRY(layers(device, "face", face_images));

  gpu::SamplerDesc s;
  s.label = "sky";
  s.mag_filter = s.min_filter = s.mipmap_filter = gpu::FilterMode::linear;
  // Level 8 of a 512 texture is 2 x 2, the coarsest level the setting can start from.
  s.lod_min = static_cast<float>(std::min<std::uint32_t>(ctx.settings.sky_mip_reduction, 8));
  s.anisotropy = ctx.settings.clamped_anisotropy();
  gpu::Sampler sampler = BV_TRY(device.create_sampler(s));
  gpu::Texture sprites = BV_TRY(sprite_array(device, scene));
  const SpriteInfo info_values = sprite_info(scene.sky_sprites);
  gpu::Buffer info = BV_TRY(setup::filled_buffer(device, "sky sprites", gpu::buffer_usage::uniform, setup::bytes_of(info_values)));
  const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::sampled(0, faces, sampler),
                                         gpu::BindGroupEntry::sampled(2, sprites, sampler),
                                         gpu::BindGroupEntry::uniform(3, info)};
  gpu::BindGroup group = BV_TRY(device.create_bind_group("sky", entries));

  const auto sprites_drawn = static_cast<std::uint32_t>(info_values[0][0]);
  std::optional<gpu::Pipeline> pipeline;
  // A pipeline is built for one sprite count and one glow setting, but only the count is compared,
  // so a caller that passes an earlier Sky must have kept its HDR settings.
  if (earlier && earlier->sprites_drawn == sprites_drawn) {
    pipeline = std::move(earlier->pipeline);
  } else {
    gpu::PipelineDesc d;
    d.label = "sky";
    d.vertex_buffers = {vertex_layout()};
    d.depth = gpu::DepthState{gpu::CompareFunction::less_equal, false};
    // The glow's strength (globals extras.w) is 0 unless HDR post-processing runs.
    const bool glow = ctx.settings.extras.hdr && ctx.settings.extras.needs_post();
    pipeline = BV_TRY(setup::scene_pipeline(device, d, shader::Entry::vs_sky, shader::Entry::fs_sky,
                                            shader::sky_fragment(glow, sprites_drawn)));
  }
  gpu::Buffer vertices = BV_TRY(setup::filled_buffer(device, "sky", gpu::buffer_usage::vertex, std::span(scene.sky_vertices)));
  return std::optional<Sky>(Sky{std::move(*pipeline), std::move(faces), std::move(sprites), std::move(sampler),
                                std::move(info), std::move(group), std::move(vertices),
                                static_cast<std::uint32_t>(scene.sky_vertices.size()), sprites_drawn});
}

}  // namespace bv_render::render::sky
