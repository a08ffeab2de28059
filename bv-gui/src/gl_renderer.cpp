/*
 * Draws tessellated GUI meshes with OpenGL and keeps the textures they refer to. create() builds
 * the program, the vertex array and the white texture; after that paint_output() runs a pass as
 * upload, tessellate, paint and free, in that order. Managed textures come and go through the
 * deltas, while native ones are registered by the caller and only borrowed. Both kinds share one
 * map keyed by TextureId, where paint() looks up each mesh's texture. Each call needs the GL
 * context current in which the objects were created.
 */
#include "bv_gui/gl_renderer.hpp"

#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "bv_gui/tessellate.hpp"

namespace bv_gui {

namespace {

// Vertices are uploaded as raw memory, and the attribute formats in create() read two floats, two
// floats and four bytes: 8 + 8 + 4 = 20, with no padding.
static_assert(sizeof(Vertex) == 20, "the vertex layout below reads 20-byte vertices");
static_assert(offsetof(Vertex, pos) == 0 && offsetof(Vertex, uv) == 8 && offsetof(Vertex, color) == 16);

// Positions arrive in points and u_screen_points is the target's size in points: on a target 800
// points wide, x = 200 becomes 2 * 200 / 800 - 1 = -0.5. The three locations must match the
// attribute indices enabled in create().
constexpr const char* kVertexShader = R"(#version 450 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_screen_points;
out vec2 v_uv;
out vec4 v_color;
void main() {
  // Point y = 0 goes to clip-space y = +1, the top row.
  gl_Position = vec4(2.0 * a_pos.x / u_screen_points.x - 1.0,
                     1.0 - 2.0 * a_pos.y / u_screen_points.y, 0.0, 1.0);
  v_uv = a_uv;
  v_color = a_color;
}
)";

// Colour and alpha are multiplied alike, which is right for premultiplied colours and fits the
// blend factors in paint(). Binding 0 is the unit where paint() puts the texture and its sampler.
constexpr const char* kFragmentShader = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_texture;
in vec2 v_uv;
in vec4 v_color;
out vec4 o_color;
void main() {
  o_color = v_color * texture(u_texture, v_uv);
}
)";

// On success the caller owns the shader and must delete it; on failure it is deleted here and the
// driver's log becomes the error text.
[[nodiscard]] tl::expected<GLuint, std::string> compile(GLenum stage, const char* source) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  GLint len = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
  // The reported length counts the terminating NUL, so the message is built from c_str(), which
  // stops there.
  std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
  glGetShaderInfoLog(shader, len, nullptr, log.data());
  glDeleteShader(shader);
  return tl::unexpected(fmt::format("GUI shader: {}", log.c_str()));
}

GLint gl_filter(TextureFilter f) { return f == TextureFilter::nearest ? GL_NEAREST : GL_LINEAR; }

GLint gl_wrap(TextureWrap w) {
  switch (w) {
    case TextureWrap::repeat: return GL_REPEAT;
    case TextureWrap::mirrored_repeat: return GL_MIRRORED_REPEAT;
    case TextureWrap::clamp_to_edge: break;
  }
  return GL_CLAMP_TO_EDGE;
}

struct TextureIdHash {
  std::size_t operator()(const TextureId& id) const noexcept {
    // The low bit holds the kind, so managed 3 hashes to 6 and user 3 to 7.
    return static_cast<std::size_t>(id.index * 2 + (id.kind == TextureId::Kind::user ? 1 : 0));
  }
};

// An unowned texture was registered by the caller: release() leaves its name alone and deletes
// only the sampler, which is created here for both kinds. Its width and height stay 0.
struct GlTexture {
  GLuint name = 0;
  GLuint sampler = 0;
  std::size_t width = 0;
  std::size_t height = 0;
  bool owned = true;
};

// The pixels as bytes; Color32 is four bytes R, G, B, A in that order.
static_assert(sizeof(Color32) == 4);

std::int32_t to_pixel(float points, float ppp, std::uint32_t limit) {
  const float v = std::round(points * ppp);
  // Written as a negated comparison so that NaN also ends at 0. The upper limit is tested before
  // the cast as well, because converting a float that does not fit the integer is undefined. 10.3
  // points at 1.5 pixels per point is 15.45 and becomes 15.
  if (!(v > 0.0f)) return 0;
  if (v >= static_cast<float>(limit)) return static_cast<std::int32_t>(limit);
  return static_cast<std::int32_t>(v);
}

}  // namespace

// Owns the GL objects through its destructor, which skips names that are still 0; create() can
// therefore return early at any step and have the finished part cleaned up.
struct GlRenderer::Impl {
  GLuint program = 0;
  GLint screen_uniform = -1;
  GLuint vertex_array = 0;
  GLuint vertex_buffer = 0;
  GLuint index_buffer = 0;
  std::unordered_map<TextureId, GlTexture, TextureIdHash> textures;
  // Counts up and is not reused, so an id kept after its texture was freed cannot reach a newer
  // one.
  std::uint64_t next_user = 1;
  std::vector<ClippedPrimitive> primitives;  // reused from pass to pass
  // One paint's meshes end to end, uploaded at once and drawn by ranges, reused from paint to
  // paint.
  struct Draw {
    GLint x = 0, y = 0;
    GLsizei w = 0, h = 0;
    // Points into the texture map, which must not change between filling the list and drawing it;
    // paint() does both in one call.
    const GlTexture* texture = nullptr;
    // Where the mesh starts in the joined arrays. After a first mesh with 4 vertices and 6
    // indices, the second has first_index 6 and base_vertex 4; GL adds the base to each index, so
    // indices are copied without rewriting.
    std::size_t first_index = 0;
    GLsizei index_count = 0;
    GLint base_vertex = 0;
  };
  std::vector<Draw> draws;
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;

  ~Impl() {
    for (auto& [id, t] : textures) release(t);
    if (vertex_buffer) glDeleteBuffers(1, &vertex_buffer);
    if (index_buffer) glDeleteBuffers(1, &index_buffer);
    if (vertex_array) glDeleteVertexArrays(1, &vertex_array);
    if (program) glDeleteProgram(program);
  }

  // Clearing the struct makes a second release harmless. The map entry itself remains, and the
  // caller erases or overwrites it.
  static void release(GlTexture& t) {
    if (t.owned && t.name) glDeleteTextures(1, &t.name);
    if (t.sampler) glDeleteSamplers(1, &t.sampler);
    t = {};
  }

  static GLuint make_sampler(const TextureOptions& o) {
    GLuint s = 0;
    glCreateSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, gl_filter(o.magnification));
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, gl_filter(o.minification));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, gl_wrap(o.wrap));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, gl_wrap(o.wrap));
    return s;
  }

  // A whole image: a new GL texture of its size.
  void upload_whole(TextureId id, const ImageDelta& d) {
    auto it = textures.find(id);
    // Texture storage is immutable once allocated, so a new image cannot resize the old texture
    // and replaces it instead.
    if (it != textures.end()) release(it->second);
    GlTexture t;
    t.width = d.image.width;
    t.height = d.image.height;
    t.sampler = make_sampler(d.options);
    glCreateTextures(GL_TEXTURE_2D, 1, &t.name);
    // GL refuses storage with a zero side, so an empty image gets at least one pixel each way. The
    // recorded size keeps the zero, which makes set_textures() refuse a later non-empty region.
    glTextureStorage2D(t.name, 1, GL_RGBA8, static_cast<GLsizei>(std::max<std::size_t>(t.width, 1)),
                       static_cast<GLsizei>(std::max<std::size_t>(t.height, 1)));
    if (t.width > 0 && t.height > 0) {
      glTextureSubImage2D(t.name, 0, 0, 0, static_cast<GLsizei>(t.width),
                          static_cast<GLsizei>(t.height), GL_RGBA, GL_UNSIGNED_BYTE,
                          d.image.pixels.data());
    }
    textures[id] = t;
  }
};

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because unique_ptr needs that to delete it. A moved-from
// renderer has no Impl and may only be assigned to or destroyed.
GlRenderer::GlRenderer(GlRenderer&&) noexcept = default;
GlRenderer& GlRenderer::operator=(GlRenderer&&) noexcept = default;
GlRenderer::~GlRenderer() = default;

tl::expected<GlRenderer, std::string> GlRenderer::create() {
  // The glCreate and glNamed calls used throughout are direct state access, which became core in
  // 4.5.
  if (epoxy_gl_version() < 45) return tl::unexpected(std::string("GUI renderer: OpenGL 4.5 is not current"));
  auto impl = std::make_unique<Impl>();
  auto vs = compile(GL_VERTEX_SHADER, kVertexShader);
  if (!vs) return tl::unexpected(vs.error());
  auto fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  if (!fs) {
    glDeleteShader(*vs);
    return tl::unexpected(fs.error());
  }
  impl->program = glCreateProgram();
  glAttachShader(impl->program, *vs);
  glAttachShader(impl->program, *fs);
  glLinkProgram(impl->program);
  // GL keeps an attached shader until its program is deleted, so the handles can be dropped now,
  // whether or not linking worked.
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(impl->program, GL_LINK_STATUS, &ok);
  if (!ok) return tl::unexpected(std::string("GUI shader: the program does not link"));
  impl->screen_uniform = glGetUniformLocation(impl->program, "u_screen_points");

  glCreateBuffers(1, &impl->vertex_buffer);
  glCreateBuffers(1, &impl->index_buffer);
  glCreateVertexArrays(1, &impl->vertex_array);
  const GLuint va = impl->vertex_array;
  // One interleaved buffer at binding 0 feeds all three attributes. The vertex array refers to the
  // buffers by name, so paint() can give them new storage without repeating this setup.
  glVertexArrayVertexBuffer(va, 0, impl->vertex_buffer, 0, sizeof(Vertex));
  glVertexArrayElementBuffer(va, impl->index_buffer);
  glEnableVertexArrayAttrib(va, 0);
  glVertexArrayAttribFormat(va, 0, 2, GL_FLOAT, GL_FALSE, offsetof(Vertex, pos));
  glVertexArrayAttribBinding(va, 0, 0);
  glEnableVertexArrayAttrib(va, 1);
  glVertexArrayAttribFormat(va, 1, 2, GL_FLOAT, GL_FALSE, offsetof(Vertex, uv));
  glVertexArrayAttribBinding(va, 1, 0);
  glEnableVertexArrayAttrib(va, 2);
  // GL_TRUE normalizes the bytes: 255 reaches the shader as 1.0.
  glVertexArrayAttribFormat(va, 2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(Vertex, color));
  glVertexArrayAttribBinding(va, 2, 0);

  // Sampling white leaves the vertex colour unchanged, so plain shapes can use the same shader as
  // textured ones. The delta functions below refuse or skip this id, so it lasts as long as the
  // renderer.
  impl->upload_whole(TextureId::white(),
                     ImageDelta{ColorImage::filled(1, 1, kWhite), TextureOptions{}, std::nullopt});
  return GlRenderer(std::move(impl));
}

// Entries are applied in order. A refused one is skipped and noted while the rest still take
// effect, so an error does not mean that nothing was uploaded.
tl::expected<void, std::string> GlRenderer::set_textures(const TexturesDelta& delta) {
  std::string errors;
  auto refuse = [&](TextureId id, std::string_view why) {
    if (!errors.empty()) errors += "; ";
    errors += fmt::format("GUI texture {}: {}", id.index, why);
  };
  for (const auto& [id, d] : delta.set) {
    if (id.kind != TextureId::Kind::managed || id == TextureId::white()) {
      refuse(id, "not a registry texture");
      continue;
    }
    // GL reads width times height pixels from the pointer, so a shorter vector would be read past
    // its end.
    if (d.image.pixels.size() != d.image.width * d.image.height) {
      refuse(id, "pixel count does not match the size");
      continue;
    }
    if (!d.pos) {
      impl_->upload_whole(id, d);
      continue;
    }
    auto it = impl_->textures.find(id);
    if (it == impl_->textures.end()) {
      refuse(id, "region for a texture that does not exist");
      continue;
    }
    const GlTexture& t = it->second;
    const auto [x, y] = *d.pos;
    // Each subtraction runs only once x or y is known to be inside, so the unsigned difference
    // cannot wrap, as the sum x + width could. With a width of 1024 and x = 1000, 24 columns fit
    // and 25 are refused.
    if (x > t.width || d.image.width > t.width - x || y > t.height || d.image.height > t.height - y) {
      refuse(id, "region outside the texture");
      continue;
    }
    if (d.image.width == 0 || d.image.height == 0) continue;
    glTextureSubImage2D(t.name, 0, static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLsizei>(d.image.width), static_cast<GLsizei>(d.image.height),
                        GL_RGBA, GL_UNSIGNED_BYTE, d.image.pixels.data());
  }
  if (!errors.empty()) return tl::unexpected(errors);
  return {};
}

void GlRenderer::free_textures(const TexturesDelta& delta) {
  for (TextureId id : delta.free) {
    if (id == TextureId::white()) continue;
    auto it = impl_->textures.find(id);
    if (it == impl_->textures.end()) continue;
    Impl::release(it->second);
    impl_->textures.erase(it);
  }
}

// The caller keeps ownership of gl_name and must keep it alive for as long as meshes with the
// returned id are painted.
TextureId GlRenderer::register_native_texture(std::uint32_t gl_name) {
  const TextureId id{TextureId::Kind::user, impl_->next_user++};
  GlTexture t;
  t.name = gl_name;
  t.owned = false;
  t.sampler = Impl::make_sampler(TextureOptions{});
  impl_->textures[id] = t;
  return id;
}

void GlRenderer::free_native_texture(TextureId id) {
  if (id.kind != TextureId::Kind::user) return;
  auto it = impl_->textures.find(id);
  if (it == impl_->textures.end()) return;
  Impl::release(it->second);
  impl_->textures.erase(it);
}

// Swaps the texture behind an id, so shapes that hold the id need no change; the sampler stays.
// Returns false and changes nothing for an unknown or managed id.
bool GlRenderer::update_native_texture(TextureId id, std::uint32_t gl_name) {
  auto it = impl_->textures.find(id);
  if (id.kind != TextureId::Kind::user || it == impl_->textures.end() || it->second.owned) return false;
  it->second.name = gl_name;
  return true;
}

bool GlRenderer::has_texture(TextureId id) const { return impl_->textures.contains(id); }

void GlRenderer::paint(std::span<const ClippedPrimitive> primitives, std::uint32_t width,
                       std::uint32_t height, float ppp) {
  if (width == 0 || height == 0 || !(ppp > 0.0f) || !std::isfinite(ppp)) return;
  // The state painting changes, to put back afterwards.
  const GLboolean blend = glIsEnabled(GL_BLEND), scissor = glIsEnabled(GL_SCISSOR_TEST),
                  depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE),
                  stencil = glIsEnabled(GL_STENCIL_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  GLint viewport[4], program = 0, vertex_array = 0, clip_origin = GL_LOWER_LEFT;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
  glGetIntegerv(GL_CLIP_ORIGIN, &clip_origin);
  // By default clip-space y = +1 is the highest window row; with GL_UPPER_LEFT it is row 0.
  // Scissor boxes are in window rows, so they need flipping only in the default case.
  const bool top_is_row_zero = clip_origin == GL_UPPER_LEFT;

  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Colours are premultiplied, so the source is added at full weight and only the destination is
  // scaled by 1 - alpha.
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glUseProgram(impl_->program);
  glUniform2f(impl_->screen_uniform, static_cast<float>(width) / ppp, static_cast<float>(height) / ppp);
  glBindVertexArray(impl_->vertex_array);

  // The meshes go up in one upload into fresh storage: rewriting a buffer that a queued draw
  // still reads makes a software rasteriser finish everything queued first, which one write
  // per mesh did whenever two meshes in a row had the same size.
  auto& draws = impl_->draws;
  auto& vertices = impl_->vertices;
  auto& indices = impl_->indices;
  draws.clear();
  vertices.clear();
  indices.clear();
  for (const ClippedPrimitive& p : primitives) {
    const Mesh& m = p.mesh;
    // All the checks come before anything is appended, so a skipped mesh leaves the recorded
    // offsets matching the uploaded arrays.
    if (m.empty() || !m.is_valid()) continue;
    auto tex = impl_->textures.find(m.texture);
    if (tex == impl_->textures.end()) continue;
    const std::int32_t x0 = to_pixel(p.clip.min.x, ppp, width), x1 = to_pixel(p.clip.max.x, ppp, width);
    const std::int32_t y0 = to_pixel(p.clip.min.y, ppp, height), y1 = to_pixel(p.clip.max.y, ppp, height);
    if (x1 <= x0 || y1 <= y0) continue;
    // For a height of 600 and a clip from y 100 to 150, the flipped box starts at 600 - 150 = 450.
    draws.push_back({x0, top_is_row_zero ? y0 : static_cast<GLint>(height) - y1, x1 - x0, y1 - y0, &tex->second,
                     indices.size(), static_cast<GLsizei>(m.indices.size()), static_cast<GLint>(vertices.size())});
    vertices.insert(vertices.end(), m.vertices.begin(), m.vertices.end());
    indices.insert(indices.end(), m.indices.begin(), m.indices.end());
  }
  if (!draws.empty()) {
    const auto vertex_bytes = static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex));
    const auto index_bytes = static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t));
    glNamedBufferData(impl_->vertex_buffer, vertex_bytes, nullptr, GL_STREAM_DRAW);
    glNamedBufferSubData(impl_->vertex_buffer, 0, vertex_bytes, vertices.data());
    glNamedBufferData(impl_->index_buffer, index_bytes, nullptr, GL_STREAM_DRAW);
    glNamedBufferSubData(impl_->index_buffer, 0, index_bytes, indices.data());
  }
  // The order of the primitives is kept, since later ones blend over earlier ones.
  for (const Impl::Draw& d : draws) {
    glScissor(d.x, d.y, d.w, d.h);
    glBindTextureUnit(0, d.texture->name);
    glBindSampler(0, d.texture->sampler);
    // With an element buffer in the vertex array, the pointer argument is a byte offset: first
    // index 6 is passed as 24.
    glDrawElementsBaseVertex(GL_TRIANGLES, d.index_count, GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>(d.first_index * sizeof(std::uint32_t)), d.base_vertex);
  }

  // A bound sampler overrides the parameters of whatever texture is on the unit, so it must not
  // stay for the caller's own drawing.
  glBindSampler(0, 0);
  glBindVertexArray(static_cast<GLuint>(vertex_array));
  glUseProgram(static_cast<GLuint>(program));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  auto restore = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
  restore(GL_BLEND, blend);
  restore(GL_SCISSOR_TEST, scissor);
  restore(GL_DEPTH_TEST, depth);
  restore(GL_CULL_FACE, cull);
  restore(GL_STENCIL_TEST, stencil);
  restore(GL_FRAMEBUFFER_SRGB, srgb);
}

tl::expected<void, std::string> GlRenderer::paint_output(const FullOutput& output,
                                                         std::uint32_t width, std::uint32_t height) {
  // Uploads come first because this pass's meshes may use them, and frees come last because the
  // meshes may still use those textures. A refusal does not stop the painting; it is returned at
  // the end.
  auto set = set_textures(output.textures_delta);
  tessellate_into(output.shapes, output.pixels_per_point, impl_->primitives);
  paint(impl_->primitives, width, height, output.pixels_per_point);
  free_textures(output.textures_delta);
  return set;
}

}  // namespace bv_gui
