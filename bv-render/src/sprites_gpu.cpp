/*
 * Builds textured quads for sprites on the CPU and draws them blended over the scene. prepare
 * drops sprites that cannot show, sorts the rest from far to near, and fills one vertex buffer and
 * a batch list in that same order. Batch i owns the six vertices starting at 6 * i, and draw_range
 * relies on this to draw part of the list, so prepare has to run first. Textures are loaded on
 * first use and cached by path.
 */
#include "bv_render/sprites_gpu.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_base/utf8.hpp"
#include "bv_render/render/upload.hpp"
#include "bv_render/shapes.hpp"

namespace bv_render::sprites {

namespace {

using bv_assets::math::cross;
using bv_assets::math::dot;
using bv_assets::math::length;

// A zero, infinite or NaN length gives the fallback, so callers choose the direction used for
// degenerate input.
Vec3 normalized(Vec3 v, Vec3 fallback) noexcept {
  const float l = length(v);
  return l > 0.0f && std::isfinite(l) ? v / l : fallback;
}

// The second vector of the branch-free orthonormal basis of a unit vector.
Vec3 basis_second(Vec3 n) noexcept {
  // Taking the sign of n.z keeps s + n.z at least 1 in magnitude, so the division is sound even at
  // the poles: (0, 0, -1) gives s = -1, k = 0.5 and the result (0, -1, 0).
  const float s = std::signbit(n.z) ? -1.0f : 1.0f;
  const float k = -1.0f / (s + n.z);
  return {n.x * n.y * k, s + n.y * n.y * k, -n.y};
}

// Returns the two unit vectors that span the quad. A camera-facing sprite takes the caller's axes
// unchanged; the other two kinds derive theirs from their own direction and ignore the camera.
std::pair<Vec3, Vec3> facing_axes(const Facing& facing, Vec3 right, Vec3 up) noexcept {
  if (const auto* axis = std::get_if<facing::Axis>(&facing)) {
    const Vec3 n = -normalized(axis->direction, Vec3{0.0f, 1.0f, 0.0f});
    // The horizontal vector below shrinks to nothing as n nears vertical, so from 0.99 on the axes
    // are built around x instead: n = (0, 0, 1) gives b = (0, -1, 0) and a = (1, 0, 0).
    if (std::abs(n.z) < 0.99f) {
      const Vec3 a = normalized(Vec3{n.y, -n.x, 0.0f}, Vec3{1.0f, 0.0f, 0.0f});
      return {a, cross(a, n)};
    }
    const Vec3 b = normalized(Vec3{0.0f, -n.z, n.y}, Vec3{0.0f, 1.0f, 0.0f});
    return {cross(n, b), b};
  }
  if (const auto* plane = std::get_if<facing::Plane>(&facing)) {
    const Vec3 n = normalized(plane->normal, Vec3{0.0f, 0.0f, 1.0f});
    const Vec3 w = cross(plane->up, n);
    // An up vector that is zero or parallel to the normal has no cross product to use, so any
    // perpendicular of n serves.
    const Vec3 a = length(w) > 0.0f ? normalized(w, basis_second(n)) : basis_second(n);
    return {a, cross(n, a)};
  }
  return {right, up};
}

}  // namespace

std::pair<Vec3, Vec3> camera_axes(Vec3 forward) noexcept {
  // Looking straight up or down leaves no horizontal cross product, so right falls back to x:
  // forward (0, 0, -1) then gives up = (0, 1, 0).
  const Vec3 right = normalized(cross(forward, Vec3{0.0f, 0.0f, 1.0f}), Vec3{1.0f, 0.0f, 0.0f});
  const Vec3 up = normalized(cross(right, forward), Vec3{0.0f, 0.0f, 1.0f});
  return {right, up};
}

std::array<SpriteVertex, 6> quad(const Sprite& sprite, Vec3 camera, Vec3 right, Vec3 up) noexcept {
  const auto [a, b] = facing_axes(sprite.facing, right, up);
  const float c = std::cos(sprite.rotation), s = std::sin(sprite.rotation);
  const Vec3 ar = c * a + s * b;
  const Vec3 br = c * b - s * a;
  const Vec3 to_camera = camera - sprite.position;
  // Lift shifts the quad towards the camera; a sprite exactly at the camera stays put, as the
  // fallback is the zero vector.
  const Vec3 centre = sprite.position + sprite.lift * normalized(to_camera, Vec3{});
  const float h = sprite.size / 2.0f;
  std::array<float, 4> colour{};
  for (std::size_t i = 0; i < 3; ++i) colour[i] = srgb_to_linear(sprite.colour[i]);
  colour[3] = std::clamp(sprite.colour[3], 0.0f, 1.0f);
  const bool camera_facing = std::holds_alternative<facing::Camera>(sprite.facing);
  // A tenth of the size, held between 0.15 and 4: size 1 gives 0.15, size 20 gives 2 and size 100
  // gives 4. Quads that do not face the camera get 0.
  const float soft = camera_facing ? std::clamp(sprite.size * 0.1f, 0.15f, 4.0f) : 0.0f;
  const auto vertex = [&](Vec3 p, float u, float v) {
    return SpriteVertex{{p.x, p.y, p.z}, {u, v}, colour, soft};
  };
  const Vec3 p00 = centre - h * ar - h * br, p01 = centre - h * ar + h * br;
  const Vec3 p11 = centre + h * ar + h * br, p10 = centre + h * ar - h * br;
  return {vertex(p00, 0, 0), vertex(p01, 0, 1), vertex(p11, 1, 1),
          vertex(p00, 0, 0), vertex(p11, 1, 1), vertex(p10, 1, 0)};
}

tl::expected<SpriteGpu, std::string> SpriteGpu::create(const render::setup::RenderContext& ctx) {
  using render::shader::Entry;
  gpu::PipelineDesc d;
  d.label = "sprites";
  // Offsets and stride must match SpriteVertex, whose bytes prepare copies as they are: 3 + 2 + 4
  // + 1 floats make 40 bytes.
  d.vertex_buffers = {{40, gpu::VertexStep::vertex,
                       {{0, 0, gpu::VertexFormat::float32x3},
                        {1, 12, gpu::VertexFormat::float32x2},
                        {2, 20, gpu::VertexFormat::float32x4},
                        {3, 36, gpu::VertexFormat::float32}}}};
  d.depth = gpu::DepthState{gpu::CompareFunction::less, false};
  d.blend = gpu::Blend::alpha_over;
  gpu::Pipeline alpha = BV_TRY(render::setup::scene_pipeline(ctx.device, d, Entry::vs_sprite, Entry::fs_sprite));
  d.blend = gpu::Blend::additive;
  gpu::Pipeline additive =
      BV_TRY(render::setup::scene_pipeline(ctx.device, d, Entry::vs_sprite, Entry::fs_sprite_add));
  gpu::SamplerDesc s;
  s.label = "sprites";
  s.mag_filter = s.min_filter = s.mipmap_filter = gpu::FilterMode::linear;
  gpu::Sampler sampler = BV_TRY(ctx.device.create_sampler(s));
  return SpriteGpu(std::move(alpha), std::move(additive), std::move(sampler));
}

std::shared_ptr<const SpriteTexture> SpriteGpu::group(gpu::Device& device, const std::filesystem::path& image) {
  if (const auto found = cache_.find(image); found != cache_.end()) return found->second;
  std::shared_ptr<const SpriteTexture> made;
  const std::string name = image.filename().string();
  if (!image.parent_path().empty() && !name.empty() && bv_base::utf8::valid(name)) {
    if (const auto layer = shapes::load_image_shared(image.parent_path(), name)) {
      auto texture = render::upload::layers_texture(device, {*layer}, gpu::TextureFormat::rgba8_unorm_srgb);
      if (texture) {
        const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::sampled(0, *texture, sampler_)};
        if (auto bind = device.create_bind_group("sprite", entries)) {
          made = std::make_shared<const SpriteTexture>(SpriteTexture{std::move(*texture), std::move(*bind)});
        }
      }
    }
  }
  if (!made) std::fputs(fmt::format("warning: sprite texture not found: {}\n", image.string()).c_str(), stderr);
  // Failures are cached as null too, so a bad image warns once and is not loaded again for each
  // prepare.
  cache_.emplace(image, made);
  return made;
}

void SpriteGpu::prepare(gpu::Device& device, std::span<const Sprite> sprites, Vec3 camera, Vec3 forward) {
  const auto [right, up] = camera_axes(forward);
  struct Kept {
    // Points into the caller's span, so it must not outlive this call; batches_ copies what
    // drawing needs.
    const Sprite* sprite;
    std::shared_ptr<const SpriteTexture> texture;
    float distance_sq;
  };
  std::vector<Kept> kept;
  for (const Sprite& s : sprites) {
    // The negated comparisons also reject NaN, which would break the ordering in the sort below.
    if (!(s.size > 0.0f) || !(s.colour[3] > 0.0f)) continue;
    auto texture = group(device, s.texture);
    if (!texture) continue;
    const Vec3 d = s.position - camera;
    kept.push_back({&s, std::move(texture), dot(d, d)});
  }
  // Blending needs far sprites first. The stable sort keeps the input order at equal distances, so
  // such sprites do not swap between frames.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.distance_sq > b.distance_sq; });
  batches_.clear();
  std::vector<SpriteVertex> vertices;
  vertices.reserve(kept.size() * 6);
  for (const Kept& k : kept) {
    const auto six = quad(*k.sprite, camera, right, up);
    vertices.insert(vertices.end(), six.begin(), six.end());
    batches_.push_back({length(k.sprite->position - camera), k.texture, k.sprite->blend});
  }
  if (vertices.empty()) return;
  const auto count = static_cast<std::uint32_t>(vertices.size());
  if (!vertices_ || capacity_ < count) {
    // Capacity counts vertices and grows to a power of two: 250 sprites need 1500 vertices and get
    // room for 2048. A smaller later set reuses the buffer.
    const std::uint32_t capacity = std::max<std::uint32_t>(1024, std::bit_ceil(count));
    auto buffer = device.create_buffer({"sprites", std::uint64_t{capacity} * sizeof(SpriteVertex),
                                        gpu::buffer_usage::vertex | gpu::buffer_usage::copy_dst});
    if (!buffer) {
      // Without a large enough buffer the new batches would index past the old one, so nothing is
      // drawn.
      batches_.clear();
      return;
    }
    vertices_ = std::move(*buffer);
    capacity_ = capacity;
  }
  std::vector<std::uint8_t> raw(vertices.size() * sizeof(SpriteVertex));
  std::memcpy(raw.data(), vertices.data(), raw.size());
  if (!device.write_buffer(*vertices_, 0, raw)) batches_.clear();
}

void SpriteGpu::draw_range(gpu::RenderPass& pass, std::size_t first, std::size_t end) const {
  end = std::min(end, batches_.size());
  if (!vertices_ || !scene_depth_ || first >= end) return;
  pass.set_vertex_buffer(0, *vertices_);
  pass.set_bind_group(2, *scene_depth_);
  std::size_t i = first;
  while (i < end) {
    // Only neighbours with equal texture and blend are merged, which keeps the far-to-near order.
    // A run over batches 2 to 4 draws 18 vertices from vertex 12.
    std::size_t run = i + 1;
    while (run < end && batches_[run].texture == batches_[i].texture && batches_[run].blend == batches_[i].blend) ++run;
    pass.set_pipeline(batches_[i].blend == SpriteBlend::Additive ? additive_ : alpha_);
    pass.set_bind_group(1, batches_[i].texture->bind_group);
    pass.draw(static_cast<std::uint32_t>((run - i) * 6), 1, static_cast<std::uint32_t>(i * 6));
    i = run;
  }
}

void SpriteGpu::reuse_textures(SpriteGpu&& old) {
  // Paths already cached here keep their own entry. Null entries carry over as well, so images
  // that failed before are not retried.
  for (auto& [path, texture] : old.cache_) cache_.emplace(path, std::move(texture));
  old.cache_.clear();
}

}  // namespace bv_render::sprites
