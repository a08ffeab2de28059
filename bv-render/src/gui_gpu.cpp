#include "bv_render/gui_gpu.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include <epoxy/gl.h>

#include "bv_render/render/upload.hpp"
#include "context.hpp"

namespace bv_render::gui_gpu {

Fit fit(std::uint32_t width, std::uint32_t height, std::uint32_t overlay_width,
        std::uint32_t overlay_height) noexcept {
  const float ow = static_cast<float>(overlay_width), oh = static_cast<float>(overlay_height);
  const float sx = static_cast<float>(width) / std::max(ow, 1.0f);
  const float sy = static_cast<float>(height) / std::max(oh, 1.0f);
  const float s = std::isnan(sy) ? sx : std::min(sx, sy);
  return {s, (static_cast<float>(width) - ow * s) * 0.5f, (static_cast<float>(height) - oh * s) * 0.5f};
}

namespace {

struct Corners {
  float x0, y0, x1, y1;
};

class Builder {
 public:
  Builder(Frame& out, Fit f, std::uint32_t width, std::uint32_t height, bool srgb)
      : out_(out), fit_(f), wf_(static_cast<float>(std::max(width, 1u))),
        hf_(static_cast<float>(std::max(height, 1u))), srgb_(srgb) {}

  // Clip (x, y, w, h) in logical units.
  void quad(TexKey key, Corners p, Corners t, std::uint32_t colour, const float clip[4]) {
    const float s = fit_.scale, ox = fit_.offset_x, oy = fit_.offset_y;
    const auto cut = [](float v, float hi) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, hi)); };
    const std::uint32_t x0 = cut(std::floor(clip[0] * s + ox), wf_);
    const std::uint32_t x1 = cut(std::ceil(ox + (clip[0] + clip[2]) * s), wf_);
    const std::uint32_t y0 = cut(std::floor(clip[1] * s + oy), hf_);
    const std::uint32_t y1 = cut(std::ceil(oy + (clip[1] + clip[3]) * s), hf_);
    if (x0 >= x1 || y0 >= y1) return;

    Vertex v{};
    const float c[4] = {channel(colour, 0), channel(colour, 1), channel(colour, 2),
                        static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
    const auto at = [&](float x, float y, float u, float w) {
      v.pos[0] = 2.0f * x / wf_ - 1.0f;
      v.pos[1] = 1.0f - 2.0f * y / hf_;
      v.uv[0] = u;
      v.uv[1] = w;
      std::copy(std::begin(c), std::end(c), std::begin(v.colour));
      out_.vertices.push_back(v);
    };
    const auto first = static_cast<std::uint32_t>(out_.vertices.size());
    at(p.x0, p.y0, t.x0, t.y0);
    at(p.x1, p.y0, t.x1, t.y0);
    at(p.x1, p.y1, t.x1, t.y1);
    at(p.x0, p.y0, t.x0, t.y0);
    at(p.x1, p.y1, t.x1, t.y1);
    at(p.x0, p.y1, t.x0, t.y1);

    const Batch next{key, x0, y0, x1 - x0, y1 - y0, first, first + 6};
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

void build_frame(bv_gui::uifont::GlyphAtlas& atlas, const Overlay& overlay, std::uint32_t width,
                 std::uint32_t height, bool srgb, std::array<float, 2> atlas_size, Frame& out) {
  out.vertices.clear();
  out.batches.clear();
  const Fit f = fit(width, height, overlay.width, overlay.height);
  Builder b(out, f, width, height, srgb);

  std::vector<bv_gui::uifont::GlyphQuad> quads;
  std::vector<std::uint32_t> owners;
  atlas.layout_frame(overlay.texts, quads, f.scale, f.offset_x, f.offset_y, &owners);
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
    const float clip[4] = {0.0f, 0.0f, static_cast<float>(overlay.width),
                           static_cast<float>(overlay.height)};
    for (const OverlayRect& r : *overlay.rects) {
      const auto fx = [](std::uint64_t v) { return static_cast<float>(v); };
      b.quad(TexKey::white,
             {fx(r.x), fx(r.y), fx(std::uint64_t{r.x} + r.w), fx(std::uint64_t{r.y} + r.h)},
             {0.0f, 0.0f, 1.0f, 1.0f}, r.colour, clip);
    }
  }
}

// ---- GPU side ---------------------------------------------------------------------------------

namespace {

constexpr const char* kVertexShader = R"(#version 450 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_colour;
out vec2 v_uv;
out vec4 v_colour;
void main() {
  v_uv = a_uv;
  v_colour = a_colour;
  gl_Position = vec4(a_pos, 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_texture;
in vec2 v_uv;
in vec4 v_colour;
out vec4 o_colour;
void main() { o_colour = texture(u_texture, v_uv) * v_colour; }
)";

}  // namespace

struct GuiRenderer::Impl {
  std::shared_ptr<gpu::Context> ctx;
  bv_gui::uifont::GlyphAtlas atlas;
  gpu::Pipeline pipeline;
  gpu::Texture white;
  gpu::Texture atlas_tex;
  GLuint sampler = 0;
  GLuint vertex_array = 0;
  GLuint vertex_buffer = 0;
  std::size_t buffer_bytes = 0;
  std::uint64_t uploaded = 0;
  std::uint64_t uploads = 0;
  bool srgb = false;
  Frame frame;

  Impl(std::shared_ptr<gpu::Context> c, gpu::Pipeline p, gpu::Texture w, gpu::Texture a)
      : ctx(std::move(c)), pipeline(std::move(p)), white(std::move(w)), atlas_tex(std::move(a)) {}
  ~Impl() {
    // The textures and the program delete themselves; these names are ours.
    if (!ctx || !ctx->make_current()) return;
    if (sampler != 0) glDeleteSamplers(1, &sampler);
    if (vertex_array != 0) glDeleteVertexArrays(1, &vertex_array);
    if (vertex_buffer != 0) glDeleteBuffers(1, &vertex_buffer);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  tl::expected<void, std::string> upload_atlas(gpu::Device& device) {
    auto done = device.write_texture(atlas_tex, 0, 0, atlas.pixels);
    if (!done) return done;
    uploaded = atlas.generation;
    ++uploads;
    return {};
  }
};

GuiRenderer::GuiRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GuiRenderer::GuiRenderer(GuiRenderer&&) noexcept = default;
GuiRenderer& GuiRenderer::operator=(GuiRenderer&&) noexcept = default;
GuiRenderer::~GuiRenderer() = default;

tl::expected<GuiRenderer, std::string> GuiRenderer::create(gpu::Device& device,
                                                           gpu::TextureFormat format) {
  device.make_current();
  const bool srgb = gpu::is_srgb(format);
  const auto tex_format = srgb ? gpu::TextureFormat::rgba8_unorm_srgb : gpu::TextureFormat::rgba8_unorm;
  auto pipeline = device.create_pipeline("gui", kVertexShader, kFragmentShader);
  if (!pipeline) return tl::unexpected(pipeline.error());
  auto white = device.create_texture({"gui texture", 1, 1, 1, 1, tex_format, gpu::TextureDimension::d2});
  if (!white) return tl::unexpected(white.error());
  const std::uint8_t texel[4] = {255, 255, 255, 255};
  if (auto w = device.write_texture(*white, 0, 0, texel); !w) return tl::unexpected(w.error());
  bv_gui::uifont::GlyphAtlas fresh;
  auto atlas = device.create_texture(
      {"gui texture", fresh.width, fresh.height, 1, 1, tex_format, gpu::TextureDimension::d2});
  if (!atlas) return tl::unexpected(atlas.error());

  auto impl = std::make_unique<Impl>(device.context(), std::move(*pipeline), std::move(*white),
                                     std::move(*atlas));
  impl->srgb = srgb;
  if (auto up = impl->upload_atlas(device); !up) return tl::unexpected(up.error());

  glCreateSamplers(1, &impl->sampler);
  glSamplerParameteri(impl->sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(impl->sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(impl->sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(impl->sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glSamplerParameterf(impl->sampler, GL_TEXTURE_MIN_LOD, 0.0f);
  glSamplerParameterf(impl->sampler, GL_TEXTURE_MAX_LOD, 32.0f);
  glObjectLabel(GL_SAMPLER, impl->sampler, -1, "gui");

  glCreateBuffers(1, &impl->vertex_buffer);
  glObjectLabel(GL_BUFFER, impl->vertex_buffer, -1, "gui vertices");
  glCreateVertexArrays(1, &impl->vertex_array);
  const GLuint va = impl->vertex_array;
  glVertexArrayVertexBuffer(va, 0, impl->vertex_buffer, 0, sizeof(Vertex));
  const GLint sizes[3] = {2, 2, 4};
  const GLuint offsets[3] = {offsetof(Vertex, pos), offsetof(Vertex, uv), offsetof(Vertex, colour)};
  for (GLuint i = 0; i < 3; ++i) {
    glEnableVertexArrayAttrib(va, i);
    glVertexArrayAttribFormat(va, i, sizes[i], GL_FLOAT, GL_FALSE, offsets[i]);
    glVertexArrayAttribBinding(va, i, 0);
  }
  if (auto e = gpu::take_gl_error(); !e.empty()) return tl::unexpected("gui renderer: " + e);
  return GuiRenderer(std::move(impl));
}

tl::expected<void, std::string> GuiRenderer::render(gpu::Device& device, const gpu::Texture& target,
                                                    const Overlay& overlay) {
  Impl& m = *impl_;
  device.make_current();
  const std::uint32_t width = target.width(), height = target.height();
  build_frame(m.atlas, overlay, width, height, m.srgb,
              {static_cast<float>(m.atlas_tex.width()), static_cast<float>(m.atlas_tex.height())},
              m.frame);
  if (m.atlas.generation != m.uploaded) {
    if (auto up = m.upload_atlas(device); !up) return up;
  }
  if (m.frame.vertices.empty()) return {};

  const std::size_t bytes = m.frame.vertices.size() * sizeof(Vertex);
  if (bytes > m.buffer_bytes) {
    // Grows by powers of two and never shrinks.
    std::size_t grown = std::max<std::size_t>(m.buffer_bytes, 4096);
    while (grown < bytes) grown *= 2;
    glNamedBufferData(m.vertex_buffer, static_cast<GLsizeiptr>(grown), nullptr, GL_STREAM_DRAW);
    m.buffer_bytes = grown;
  }
  glNamedBufferSubData(m.vertex_buffer, 0, static_cast<GLsizeiptr>(bytes), m.frame.vertices.data());

  auto pass = device.begin_render_pass(target, std::nullopt);
  if (!pass) return tl::unexpected(pass.error());
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_SCISSOR_TEST);
  glUseProgram(m.pipeline.gl_program());
  glBindVertexArray(m.vertex_array);
  glBindSampler(0, m.sampler);
  // The device's clip origin is the upper left, so window row 0 is the target's top row and the
  // scissor takes the batch's rows as they are.
  for (const Batch& b : m.frame.batches) {
    glBindTextureUnit(0, b.key == TexKey::atlas ? m.atlas_tex.gl_name() : m.white.gl_name());
    glScissor(static_cast<GLint>(b.x), static_cast<GLint>(b.y), static_cast<GLsizei>(b.w),
              static_cast<GLsizei>(b.h));
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.end - b.first));
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindSampler(0, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  device.submit();
  if (auto e = gpu::take_gl_error(); !e.empty()) return tl::unexpected("gui pass: " + e);
  return {};
}

bv_gui::uifont::GlyphAtlas& GuiRenderer::atlas() noexcept { return impl_->atlas; }
std::uint64_t GuiRenderer::uploaded() const noexcept { return impl_->uploaded; }
std::uint64_t GuiRenderer::atlas_uploads() const noexcept { return impl_->uploads; }
bool GuiRenderer::srgb() const noexcept { return impl_->srgb; }

}  // namespace bv_render::gui_gpu
