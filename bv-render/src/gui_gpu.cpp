/*
 * Turns an overlay of texts and rectangles into textured quads and draws them onto a target with
 * one pipeline. build_frame does the CPU half: it lays out the texts through the glyph atlas, then
 * has Builder append six vertices a quad and group neighbouring quads into batches.
 * GuiRenderer::render runs it first, uploads the atlas if its generation has moved, writes the
 * vertices to a buffer and issues one draw a batch. That order matters, since the layout works on
 * the same atlas the draws sample. Atlas, textures, buffers and the last frame live in Impl and
 * carry over between calls.
 */
#include "bv_render/gui_gpu.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include "bv_render/render/upload.hpp"

namespace bv_render::gui_gpu {

// Uses the smaller of the two ratios, so the whole overlay fits, and splits the spare room evenly.
// An 800x600 overlay on a 1920x1080 target has ratios 2.4 and 1.8, so the scale is 1.8 and the
// offsets are (1920 - 1440) / 2 = 240 and 0.
Fit fit(std::uint32_t width, std::uint32_t height, std::uint32_t overlay_width,
        std::uint32_t overlay_height) noexcept {
  const float ow = static_cast<float>(overlay_width), oh = static_cast<float>(overlay_height);
  // The divisor is at least 1, so an overlay of size zero still gives a finite scale.
  const float sx = static_cast<float>(width) / std::max(ow, 1.0f);
  const float sy = static_cast<float>(height) / std::max(oh, 1.0f);
  const float s = std::isnan(sy) ? sx : std::min(sx, sy);
  return {s, (static_cast<float>(width) - ow * s) * 0.5f, (static_cast<float>(height) - oh * s) * 0.5f};
}

namespace {

// Two opposite corners, used both for positions in target pixels and for texture coordinates from
// 0 to 1.
struct Corners {
  float x0, y0, x1, y1;
};

// Holds a reference to the frame it fills, so the frame must outlive it. The target size is raised
// to at least 1 because vertex positions are divided by it.
class Builder {
 public:
  Builder(Frame& out, Fit f, std::uint32_t width, std::uint32_t height, bool srgb)
      : out_(out), fit_(f), wf_(static_cast<float>(std::max(width, 1u))),
        hf_(static_cast<float>(std::max(height, 1u))), srgb_(srgb) {}

  // Clip (x, y, w, h) in logical units.
  void quad(TexKey key, Corners p, Corners t, std::uint32_t colour, const float clip[4]) {
    // Only the clip goes through the fit; the corners in p are taken as target pixels already.
    const float s = fit_.scale, ox = fit_.offset_x, oy = fit_.offset_y;
    // Clamping comes before the cast because converting a negative float to an unsigned integer is
    // undefined.
    const auto cut = [](float v, float hi) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, hi)); };
    // Low edges round down and high edges up, so a partly covered pixel stays inside the scissor.
    // With scale 1.5 and offset 0, a clip at x 3 of width 4 spans 4.5 to 10.5 and becomes 4 to 11.
    const std::uint32_t x0 = cut(std::floor(clip[0] * s + ox), wf_);
    const std::uint32_t x1 = cut(std::ceil(ox + (clip[0] + clip[2]) * s), wf_);
    const std::uint32_t y0 = cut(std::floor(clip[1] * s + oy), hf_);
    const std::uint32_t y1 = cut(std::ceil(oy + (clip[1] + clip[3]) * s), hf_);
    // An empty clip, or one wholly off the target, leaves before any vertex is added, so each
    // vertex in the frame belongs to a batch.
    if (x0 >= x1 || y0 >= y1) return;

    Vertex v{};
    // Red is the lowest byte and alpha the highest. Alpha skips the sRGB conversion because it is
    // a blend weight, not a light level.
    const float c[4] = {channel(colour, 0), channel(colour, 1), channel(colour, 2),
                        static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
    // Maps pixels to clip space and flips y, as pixel rows count downwards. On an 800x600 target,
    // pixel (200, 150) becomes (-0.5, 0.5).
    const auto at = [&](float x, float y, float u, float w) {
      v.pos[0] = 2.0f * x / wf_ - 1.0f;
      v.pos[1] = 1.0f - 2.0f * y / hf_;
      v.uv[0] = u;
      v.uv[1] = w;
      std::copy(std::begin(c), std::end(c), std::begin(v.colour));
      out_.vertices.push_back(v);
    };
    const auto first = static_cast<std::uint32_t>(out_.vertices.size());
    // Two triangles sharing the diagonal; its corners are repeated because the draw uses no index
    // buffer.
    at(p.x0, p.y0, t.x0, t.y0);
    at(p.x1, p.y0, t.x1, t.y0);
    at(p.x1, p.y1, t.x1, t.y1);
    at(p.x0, p.y0, t.x0, t.y0);
    at(p.x1, p.y1, t.x1, t.y1);
    at(p.x0, p.y1, t.x0, t.y1);

    const Batch next{key, x0, y0, x1 - x0, y1 - y0, first, first + 6};
    // Only the last batch is tried, which keeps the paint order. Two glyphs with the same texture
    // and scissor turn the range 0 to 6 into 0 to 12, one draw instead of two.
    if (!out_.batches.empty()) {
      Batch& last = out_.batches.back();
      if (last.key == key && last.x == next.x && last.y == next.y && last.w == next.w &&
          last.h == next.h && last.end == first) {
        last.end += 6;
        return;
      }
    }
    out_.batches.push_back(next);
  }

 private:
  // For an sRGB target the byte is turned into a linear value, since the fragment shader
  // multiplies it with texels that sampling has already made linear.
  float channel(std::uint32_t colour, int i) const {
    const float v = static_cast<float>((colour >> (8 * i)) & 0xFF) / 255.0f;
    return srgb_ ? srgb_to_linear(v) : v;
  }

  Frame& out_;
  Fit fit_;
  float wf_, hf_;
  bool srgb_;
};

}  // namespace

// Texts come first and rectangles after them, so rectangles blend over text where they overlap.
void build_frame(bv_gui::uifont::GlyphAtlas& atlas, const Overlay& overlay, std::uint32_t width,
                 std::uint32_t height, bool srgb, std::array<float, 2> atlas_size, Frame& out) {
  out.vertices.clear();
  out.batches.clear();
  const Fit f = fit(width, height, overlay.width, overlay.height);
  Builder b(out, f, width, height, srgb);

  std::vector<bv_gui::uifont::GlyphQuad> quads;
  std::vector<std::uint32_t> owners;
  // owners runs parallel to quads and gives the index of the text each quad came from, which is
  // how the quad finds its clip.
  atlas.layout_frame(overlay.texts, quads, f.scale, f.offset_x, f.offset_y, &owners);
  // Texel positions are divided by the texture's size: texel 64 of a 512 wide atlas becomes 0.125.
  const float aw = std::max(atlas_size[0], 1.0f), ah = std::max(atlas_size[1], 1.0f);
  for (std::size_t i = 0; i < quads.size(); ++i) {
    const auto& q = quads[i];
    const auto& item = overlay.texts[owners[i]];
    const float clip[4] = {static_cast<float>(item.clip[0]), static_cast<float>(item.clip[1]),
                           static_cast<float>(item.clip[2]), static_cast<float>(item.clip[3])};
    const auto fx = [](std::int32_t v) { return static_cast<float>(v); };
    b.quad(TexKey::atlas, {fx(q.x), fx(q.y), fx(q.x + q.width), fx(q.y + q.height)},
           {fx(q.src_x) / aw, fx(q.src_y) / ah, fx(q.src_x + q.src_width) / aw,
            fx(q.src_y + q.src_height) / ah},
           q.color, clip);
  }
  if (overlay.rects) {
    // One clip serves the rectangles, so they share a scissor and a texture and end up in a single
    // batch.
    const float clip[4] = {0.0f, 0.0f, static_cast<float>(overlay.width),
                           static_cast<float>(overlay.height)};
    for (const OverlayRect& r : *overlay.rects) {
      const auto fx = [](std::uint64_t v) { return static_cast<float>(v); };
      // The far edges are added in 64 bits, so a sum beyond the 32-bit range does not wrap round
      // to a small coordinate.
      b.quad(TexKey::white,
             {fx(r.x), fx(r.y), fx(std::uint64_t{r.x} + r.w), fx(std::uint64_t{r.y} + r.h)},
             {0.0f, 0.0f, 1.0f, 1.0f}, r.colour, clip);
    }
  }
}

// ---- GPU side ---------------------------------------------------------------------------------

namespace {

// Group 0: the sampled texture; group 1: the vertices, read by index.
constexpr const char* kVertexShader = R"(#version 450 core
struct GuiVertex {
  vec2 pos;
  vec2 uv;
  vec4 colour;
};
layout(std430, binding = 16) readonly buffer Vertices { GuiVertex vertices[]; };
out vec2 v_uv;
out vec4 v_colour;
void main() {
  GuiVertex v = vertices[gl_VertexID];
  v_uv = v.uv;
  v_colour = v.colour;
  gl_Position = vec4(v.pos, 0.0, 1.0);
}
)";

// The white texel multiplies by one, so the same shader draws plain rectangles and glyphs.
constexpr const char* kFragmentShader = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_texture;
in vec2 v_uv;
in vec4 v_colour;
out vec4 o_colour;
void main() { o_colour = texture(u_texture, v_uv) * v_colour; }
)";

// A GuiVertex takes 32 bytes in the shader, so this holds 128 vertices, or 21 whole quads.
constexpr std::size_t kMinVertexBytes = 4096;
constexpr std::size_t kVertexBuffers = 4;

}  // namespace

// create() fills this by position, so its brace list must follow any change in the order of the
// fields.
struct GuiRenderer::Impl {
  bv_gui::uifont::GlyphAtlas atlas;
  gpu::Pipeline pipeline;
  gpu::Sampler sampler;
  gpu::Texture white;
  gpu::Texture atlas_tex;
  gpu::BindGroup white_group;
  gpu::BindGroup atlas_group;
  // Vertex buffers taken in turn, one a call: a software rasteriser that still has to draw a
  // call's vertices makes whoever writes that buffer again wait for everything queued before
  // them, so several calls in a frame (the aim mark, the frame counter's plate and text) each
  // write a buffer of their own.
  struct Vertices {
    // Declared before its group, so the group (which names it) goes first.
    std::optional<gpu::Buffer> buffer;
    std::optional<gpu::BindGroup> group;
  };
  std::array<Vertices, kVertexBuffers> vertices;
  // Index of the buffer the next drawing call takes.
  std::size_t next = 0;
  // Atlas generation last copied to atlas_tex.
  std::uint64_t uploaded = 0;
  std::uint64_t uploads = 0;
  bool srgb = false;
  // Kept between calls so that its vectors reuse their memory.
  Frame frame;

  // Writes all the atlas pixels. The generation is recorded only after success, so a failed upload
  // is tried again on the next render.
  [[nodiscard]] tl::expected<void, std::string> upload_atlas(gpu::Device& device) {
    auto done = device.write_texture(atlas_tex, 0, 0, atlas.pixels);
    if (!done) return done;
    uploaded = atlas.generation;
    ++uploads;
    return {};
  }

  // Room for `bytes` of vertices in `v`: its buffer grows by powers of two and never shrinks.
  [[nodiscard]] static tl::expected<void, std::string> reserve(gpu::Device& device, Vertices& v, std::size_t bytes) {
    if (v.buffer && v.buffer->size() >= bytes) return {};
    // A first request for 38400 bytes doubles 4096 four times, to 65536.
    std::uint64_t size = v.buffer ? v.buffer->size() : kMinVertexBytes;
    while (size < bytes) size *= 2;
    // The group goes before the buffer it names. Nothing is copied over, as render() writes all
    // its vertices afterwards.
    v.group.reset();
    v.buffer.reset();
    auto buffer = device.create_buffer(
        {"gui vertices", size, gpu::buffer_usage::storage | gpu::buffer_usage::copy_dst});
    if (!buffer) return tl::unexpected(buffer.error());
    v.buffer.emplace(std::move(*buffer));
    const gpu::BindGroupEntry entry = gpu::BindGroupEntry::storage(0, *v.buffer);
    auto group = device.create_bind_group("gui vertices", {&entry, 1});
    if (!group) return tl::unexpected(group.error());
    v.group.emplace(std::move(*group));
    return {};
  }
};

GuiRenderer::GuiRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GuiRenderer::GuiRenderer(GuiRenderer&&) noexcept = default;
GuiRenderer& GuiRenderer::operator=(GuiRenderer&&) noexcept = default;
// The special members are defined here because unique_ptr needs the complete Impl to destroy it.
GuiRenderer::~GuiRenderer() = default;

tl::expected<GuiRenderer, std::string> GuiRenderer::create(gpu::Device& device,
                                                           gpu::TextureFormat format) {
  const bool srgb = gpu::is_srgb(format);
  // The textures follow the target's encoding, so with an sRGB target sampling yields linear
  // values, like the vertex colours.
  const auto tex_format = srgb ? gpu::TextureFormat::rgba8_unorm_srgb : gpu::TextureFormat::rgba8_unorm;
  auto pipeline = device.create_pipeline("gui", kVertexShader, kFragmentShader, gpu::Blend::alpha_over);
  if (!pipeline) return tl::unexpected(pipeline.error());
  gpu::SamplerDesc sd;
  sd.label = "gui";
  sd.mag_filter = gpu::FilterMode::linear;
  sd.min_filter = gpu::FilterMode::linear;
  auto sampler = device.create_sampler(sd);
  if (!sampler) return tl::unexpected(sampler.error());
  auto white = device.create_texture({"gui texture", 1, 1, 1, 1, tex_format, gpu::TextureDimension::d2});
  if (!white) return tl::unexpected(white.error());
  const std::uint8_t texel[4] = {255, 255, 255, 255};
  if (auto w = device.write_texture(*white, 0, 0, texel); !w) return tl::unexpected(w.error());
  bv_gui::uifont::GlyphAtlas fresh;
  auto atlas = device.create_texture(
      {"gui texture", fresh.width, fresh.height, 1, 1, tex_format, gpu::TextureDimension::d2});
  if (!atlas) return tl::unexpected(atlas.error());
  const gpu::BindGroupEntry white_entry = gpu::BindGroupEntry::sampled(0, *white, *sampler);
  auto white_group = device.create_bind_group("gui texture", {&white_entry, 1});
  if (!white_group) return tl::unexpected(white_group.error());
  const gpu::BindGroupEntry atlas_entry = gpu::BindGroupEntry::sampled(0, *atlas, *sampler);
  auto atlas_group = device.create_bind_group("gui texture", {&atlas_entry, 1});
  if (!atlas_group) return tl::unexpected(atlas_group.error());

  auto impl = std::unique_ptr<Impl>(new Impl{std::move(fresh), std::move(*pipeline),
                                             std::move(*sampler), std::move(*white),
                                             std::move(*atlas), std::move(*white_group),
                                             std::move(*atlas_group), {}, 0, 0, 0, srgb, {}});
  // Records the starting generation, so the first render uploads again only if the generation has
  // changed since.
  if (auto up = impl->upload_atlas(device); !up) return tl::unexpected(up.error());
  return GuiRenderer(std::move(impl));
}

tl::expected<void, std::string> GuiRenderer::render(gpu::Device& device, const gpu::Texture& target,
                                                    const Overlay& overlay) {
  Impl& m = *impl_;
  build_frame(m.atlas, overlay, target.width(), target.height(), m.srgb,
              {static_cast<float>(m.atlas_tex.width()), static_cast<float>(m.atlas_tex.height())},
              m.frame);
  // Checked after build_frame and before the draw, so glyphs added by this layout are in the
  // texture when sampled.
  if (m.atlas.generation != m.uploaded) {
    if (auto up = m.upload_atlas(device); !up) return up;
  }
  // An empty overlay opens no pass and uses up no buffer's turn.
  if (m.frame.vertices.empty()) return {};

  const std::size_t bytes = m.frame.vertices.size() * sizeof(Vertex);
  Impl::Vertices& v = m.vertices[m.next];
  m.next = (m.next + 1) % m.vertices.size();
  if (auto room = Impl::reserve(device, v, bytes); !room) return room;
  const auto* raw = reinterpret_cast<const std::uint8_t*>(m.frame.vertices.data());
  if (auto w = device.write_buffer(*v.buffer, 0, {raw, bytes}); !w) return w;
  {
    // The pass lives only in this block, so it is destroyed before submit().
    auto pass = device.begin_render_pass(target, std::nullopt, "gui");
    if (!pass) return tl::unexpected(pass.error());
    pass->set_pipeline(m.pipeline);
    pass->set_bind_group(1, *v.group);
    for (const Batch& b : m.frame.batches) {
      pass->set_bind_group(0, b.key == TexKey::atlas ? m.atlas_group : m.white_group);
      pass->set_scissor(b.x, b.y, b.w, b.h);
      // A batch from 12 to 18 draws six vertices starting at 12.
      pass->draw(b.end - b.first, 1, b.first);
    }
  }
  device.submit();
  return {};
}

// Pixels changed through this reference reach the texture only once the generation differs from
// uploaded().
bv_gui::uifont::GlyphAtlas& GuiRenderer::atlas() noexcept { return impl_->atlas; }
std::uint64_t GuiRenderer::uploaded() const noexcept { return impl_->uploaded; }
// Already 1 after create(), which makes the first upload.
std::uint64_t GuiRenderer::atlas_uploads() const noexcept { return impl_->uploads; }
bool GuiRenderer::srgb() const noexcept { return impl_->srgb; }

}  // namespace bv_render::gui_gpu
