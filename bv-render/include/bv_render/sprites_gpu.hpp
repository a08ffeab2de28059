// The GPU side of sprites: the frame's sprites as one vertex buffer sorted far to near, one
// texture bind group per image file (failures remembered), and drawing of ranges of the sorted
// list, so the frame can interleave sprites with blended shapes by distance. Sprites fade where
// they meet the opaque scene (soft) and with fog.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"
#include "bv_render/render/setup.hpp"
#include "bv_render/sprites.hpp"

namespace bv_render::sprites {

// One sprite vertex (40 bytes).
struct SpriteVertex {
  std::array<float, 3> position{};
  std::array<float, 2> uv{};
  std::array<float, 4> colour{};  // linear rgb, alpha
  float soft = 0.0f;              // soft fade distance, 0 hard
};
static_assert(sizeof(SpriteVertex) == 40);

// An uploaded sprite image and its "sprite" bind group (group 1).
struct SpriteTexture {
  gpu::Texture texture;
  gpu::BindGroup bind_group;
};

struct SpriteBatchEntry {
  float distance = 0.0f;  // from the camera to the sprite's position
  std::shared_ptr<const SpriteTexture> texture;
  SpriteBlend blend = SpriteBlend::Alpha;
};

// The six vertices of a sprite seen from `camera` with the camera axes `right` and `up`.
std::array<SpriteVertex, 6> quad(const Sprite& sprite, Vec3 camera, Vec3 right, Vec3 up) noexcept;
// Camera right and up of a forward vector: normalize(forward x z) ((1, 0, 0) when vertical),
// normalize(right x forward).
std::pair<Vec3, Vec3> camera_axes(Vec3 forward) noexcept;

class SpriteGpu {
 public:
  [[nodiscard]] static tl::expected<SpriteGpu, std::string> create(const render::setup::RenderContext& ctx);

  // The image's bind group, loaded and cached on first use; none (remembered, with one warning)
  // when the image cannot be loaded.
  std::shared_ptr<const SpriteTexture> group(gpu::Device& device, const std::filesystem::path& image);
  // Rebuilds the batch list and the vertex buffer from this frame's sprites.
  void prepare(gpu::Device& device, std::span<const Sprite> sprites, Vec3 camera, Vec3 forward);
  // The opaque scene's depth for soft sprites ("sprite scene depth", group 2), set per frame.
  void set_scene_depth(std::optional<gpu::BindGroup> group) { scene_depth_ = std::move(group); }
  // Draws entries first..end (end clipped to the list) in runs of one image and blend.
  void draw_range(gpu::RenderPass& pass, std::size_t first, std::size_t end) const;
  // Moves the old state's image cache into this one, keeping entries this one has.
  void reuse_textures(SpriteGpu&& old);

  // Whether the image has an entry (loaded or failed).
  bool cached(const std::filesystem::path& image) const { return cache_.contains(image); }

  const std::vector<SpriteBatchEntry>& batches() const noexcept { return batches_; }
  std::uint32_t capacity() const noexcept { return capacity_; }

 private:
  SpriteGpu(gpu::Pipeline alpha, gpu::Pipeline additive, gpu::Sampler sampler)
      : alpha_(std::move(alpha)), additive_(std::move(additive)), sampler_(std::move(sampler)) {}

  std::vector<SpriteBatchEntry> batches_;
  gpu::Pipeline alpha_;
  gpu::Pipeline additive_;
  gpu::Sampler sampler_;
  std::map<std::filesystem::path, std::shared_ptr<const SpriteTexture>> cache_;
  std::optional<gpu::BindGroup> scene_depth_;
  std::optional<gpu::Buffer> vertices_;
  std::uint32_t capacity_ = 0;  // in vertices
};

}  // namespace bv_render::sprites
