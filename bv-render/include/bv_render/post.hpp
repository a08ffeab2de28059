// Post-processing: the linear HDR picture of the scene to the final picture. Screen-space
// ambient occlusion from the depth alone, faded in the fog (half resolution), bloom of highlights
// through four down- and up-sampled levels (from quarter resolution), and a composite that
// applies the occlusion, adds the bloom and rolls highlights off with a soft clip.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"
#include "bv_render/render/setup.hpp"

namespace bv_render::post {

using render::Vec4;

// The uniform of every post pass (144 bytes, std140).
struct PostUniform {
  Vec4 params{};  // bloom strength, tonemap on, SSAO strength, SSAO samples
  Vec4 proj{};    // near, far, tan(half horizontal fov), tan(half vertical fov)
  Vec4 texel{};   // input texel width, height, SSAO radius, visibility distance
  Vec4 extra{};   // bloom texel width, height
  Vec4 fog{};     // fog start, camera z
  Vec4 up{};      // world z of the view's x, y and z axes
  std::array<Vec4, 3> vols{};  // band fog length (<= 0 off), bottom z, top z
};
static_assert(sizeof(PostUniform) == 144);

// A 1 x 1 texture of one RGBA pixel (red in the lowest byte).
[[nodiscard]] tl::expected<gpu::Texture, std::string> pixel(gpu::Device& device, std::string_view label, std::uint32_t rgba);

// Where the composite goes: the viewport of `view` and whether it blends over (premultiplied).
struct PostTarget {
  const gpu::Texture* view = nullptr;
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool over = false;
};

// What a view hands over: fog bands, planes, field of view, fog distances, the camera's height
// and the world z of the view axes (right, up, backward).
struct PostView {
  std::array<Vec4, 3> vols{};
  float near_plane = 0.5f;
  float far_plane = 120.0f;
  float tan_half_h = 1.0f;
  float tan_half_v = 1.0f;
  float visibility = 100.0f;
  float fog_start = 0.0f;
  float camera_z = 0.0f;
  std::array<float, 3> axes_z{};
};

// SSAO constants of a level: radius (m), samples, strength factor; level 0 is all zero.
struct SsaoLevel {
  float radius;
  float samples;
  float factor;
};
SsaoLevel ssao_level(std::uint8_t level) noexcept;

// One full-screen pass with its own uniform.
struct Pass {
  gpu::BindGroup bind_group;
  gpu::Buffer uniform;  // "post"
  const gpu::Texture* target = nullptr;
  std::uint32_t width = 0, height = 0;
};

struct Targets {
  gpu::Texture hdr_scene;
  gpu::Texture depth;  // "post depth"
  std::optional<gpu::Texture> glass_behind;
  std::optional<gpu::BindGroup> glass_group;  // "glass behind"
  std::vector<gpu::Texture> ssao_textures;     // occlusion, blurred (with the bloom beside it)
  std::vector<Pass> ssao;                      // occlusion and blur, or none
  std::vector<gpu::Texture> bloom_levels;      // four or none
  std::optional<Pass> bloom_pre;
  std::vector<Pass> bloom_down;
  std::vector<Pass> bloom_up;
  gpu::Buffer composite_uniform;
  std::optional<gpu::BindGroup> composite_group;
  std::uint32_t width = 0, height = 0;
  std::array<float, 2> composite_texel{1.0f, 1.0f};
  std::array<float, 2> bloom_texel{1.0f, 1.0f};
};

class Post {
 public:
  // The occlusion pass evaluates the first `fog_bands` fog bands (set_fog_bands).
  [[nodiscard]] static tl::expected<Post, std::string> create(gpu::Device& device, gpu::TextureFormat target_format,
                                                const Extras& extras, std::uint32_t fog_bands = 3);
  // Has the occlusion pass evaluate only the first `fog_bands` fog bands (at most 3; the others
  // must be unused), the same fog wherever that holds: a scene's bands in use come first. The
  // pass is compiled again when the count changes.
  [[nodiscard]] tl::expected<void, std::string> set_fog_bands(gpu::Device& device, std::uint32_t fog_bands);

  // (Re)makes the targets for a view of width x height (0 counts as 1) unless they fit already.
  [[nodiscard]] tl::expected<void, std::string> ensure(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                         const gpu::Sampler& glass_sampler);
  // Records every post pass; nothing without targets. `mark` is called after each group of passes.
  void run(gpu::Device& device, const PostTarget& target, const PostView& view,
           const std::function<void(std::string_view)>& mark);

  // The uniform of a view before a pass's texel size is set.
  PostUniform uniform(const PostView& view) const noexcept;

  const Targets* targets() const noexcept { return targets_.get(); }
  gpu::TextureFormat hdr_format() const noexcept { return hdr_format_; }
  const Extras& extras() const noexcept { return extras_; }

 private:
  struct Pipelines {
    gpu::Pipeline ssao, ssao_blur, bloom_pre, bloom_down, bloom_up, composite, composite_over;
    // The composite of a picture of the viewport's own size (its texels read unfiltered).
    gpu::Pipeline composite_same, composite_over_same;
  };
  Post(gpu::Sampler sampler, gpu::TextureFormat hdr, Pipelines pipelines, gpu::Texture black,
       gpu::Texture white, const Extras& extras)
      : sampler_(std::move(sampler)), hdr_format_(hdr), pipelines_(std::move(pipelines)),
        black_(std::move(black)), white_(std::move(white)), extras_(extras) {}
  // A pass drawing into `target` from `src`, the scene depth and `bloom` (or black).
  [[nodiscard]] tl::expected<Pass, std::string> make_pass(gpu::Device& device, const gpu::Texture& target,
                                            const gpu::Texture& src, const gpu::Texture* bloom = nullptr);
  void run_pass(gpu::Device& device, const Pass& pass, const gpu::Pipeline& pipeline, PostUniform u,
                std::array<float, 2> texel, bool clear);

  std::unique_ptr<Targets> targets_;
  gpu::Sampler sampler_;
  gpu::TextureFormat hdr_format_;
  Pipelines pipelines_;
  gpu::Texture black_;  // "post dummy"
  gpu::Texture white_;  // "post dummy ao"
  Extras extras_;
  std::uint32_t fog_bands_ = 3;  // the fog bands the occlusion pass evaluates
};

}  // namespace bv_render::post
