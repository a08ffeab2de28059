// The GL device: textures, pipelines, render passes and read-back, and the GL queries that
// every back end shares.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "bv_base/text.hpp"
#include "bv_render/gpu.hpp"
#include "context.hpp"

namespace bv_render::gpu {

namespace {

thread_local const Context* current_context = nullptr;

}  // namespace

Context::~Context() = default;

bool Context::make_current() const {
  if (current_context == this) return true;
  if (!activate()) return false;
  current_context = this;
  return true;
}

void Context::forget() const {
  if (current_context == this) current_context = nullptr;
}

std::string take_gl_error() {
  std::string first;
  for (int guard = 0; guard < 16; ++guard) {  // a lost context may report errors forever
    const GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    if (first.empty()) first = fmt::format("GL error 0x{:04x}", e);
  }
  return first;
}

namespace {

void GLAPIENTRY print_debug_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length,
                                    const GLchar* message, const void*) {
  if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
  std::fprintf(stderr, "[gl] %s%.*s\n", type == GL_DEBUG_TYPE_ERROR ? "error: " : "",
               static_cast<int>(length), message);
}

}  // namespace

namespace {

std::uint32_t get_u32(GLenum pname) {
  GLint v = 0;
  glGetIntegerv(pname, &v);
  return v > 0 ? static_cast<std::uint32_t>(v) : 0;
}

std::uint32_t get_indexed_u32(GLenum pname, GLuint index) {
  GLint v = 0;
  glGetIntegeri_v(pname, index, &v);
  return v > 0 ? static_cast<std::uint32_t>(v) : 0;
}

}  // namespace

// What the current context allows, in the API's terms. Bind groups, dynamic offsets and the
// non-sampler binding count are what this layer maps onto GL binding points; GL has no cap on
// buffer size, so the storage binding size stands for it.
Limits read_limits() {
  Limits l;
  l.max_texture_dimension_1d = get_u32(GL_MAX_TEXTURE_SIZE);
  l.max_texture_dimension_2d = get_u32(GL_MAX_TEXTURE_SIZE);
  l.max_texture_dimension_3d = get_u32(GL_MAX_3D_TEXTURE_SIZE);
  l.max_texture_array_layers = get_u32(GL_MAX_ARRAY_TEXTURE_LAYERS);
  l.max_bind_groups = 4;
  l.max_bindings_per_bind_group = 1000;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
  l.max_sampled_textures_per_shader_stage = get_u32(GL_MAX_TEXTURE_IMAGE_UNITS);
  l.max_samplers_per_shader_stage = get_u32(GL_MAX_TEXTURE_IMAGE_UNITS);
  l.max_storage_buffers_per_shader_stage = get_u32(GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS);
  l.max_storage_textures_per_shader_stage = get_u32(GL_MAX_FRAGMENT_IMAGE_UNIFORMS);
  l.max_uniform_buffers_per_shader_stage = get_u32(GL_MAX_FRAGMENT_UNIFORM_BLOCKS);
  l.max_uniform_buffer_binding_size = get_u32(GL_MAX_UNIFORM_BLOCK_SIZE);
  GLint64 ssbo = 0;
  glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &ssbo);
  l.max_storage_buffer_binding_size = ssbo > 0 ? static_cast<std::uint64_t>(ssbo) : 0;
  l.max_vertex_buffers = get_u32(GL_MAX_VERTEX_ATTRIB_BINDINGS);
  l.max_buffer_size = std::max<std::uint64_t>(l.max_storage_buffer_binding_size, 268435456);
  l.max_vertex_attributes = get_u32(GL_MAX_VERTEX_ATTRIBS);
  l.max_vertex_buffer_array_stride = get_u32(GL_MAX_VERTEX_ATTRIB_STRIDE);
  l.min_uniform_buffer_offset_alignment = get_u32(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT);
  l.min_storage_buffer_offset_alignment = get_u32(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT);
  l.max_inter_stage_shader_components = get_u32(GL_MAX_VERTEX_OUTPUT_COMPONENTS);
  l.max_color_attachments = get_u32(GL_MAX_COLOR_ATTACHMENTS);
  l.max_color_attachment_bytes_per_sample = 32;
  l.max_compute_workgroup_storage_size = get_u32(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE);
  l.max_compute_invocations_per_workgroup = get_u32(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS);
  l.max_compute_workgroup_size_x = get_indexed_u32(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 0);
  l.max_compute_workgroup_size_y = get_indexed_u32(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 1);
  l.max_compute_workgroup_size_z = get_indexed_u32(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 2);
  l.max_compute_workgroups_per_dimension =
      std::min({get_indexed_u32(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0),
                get_indexed_u32(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 1),
                get_indexed_u32(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 2)});
  l.max_non_sampler_bindings = 1000000;
  return l;
}

Features read_features() {
  Features f = Feature::rg11b10_renderable;  // colour-renderable in every GL 4.5 core context
  GLint bits = 0;
  glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
  if (bits > 0) f = f | Feature::timestamp_query | Feature::timestamp_query_inside_encoders;
  return f;
}

DeviceType guess_type(std::string_view renderer, bool software_device) {
  const std::string lower = bv_base::text::ascii_lower(renderer);
  if (software_device || lower.find("llvmpipe") != std::string::npos ||
      lower.find("softpipe") != std::string::npos || lower.find("swrast") != std::string::npos) {
    return DeviceType::cpu;
  }
  if (lower.find("virgl") != std::string::npos || lower.find("svga3d") != std::string::npos) {
    return DeviceType::virtual_gpu;
  }
  // EGL does not say whether a GPU is discrete or built in.
  return DeviceType::other;
}

std::string renderer_name() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name ? name : "unknown";
}

tl::expected<void, std::string> prepare_device(bool debug) {
  if (epoxy_gl_version() < 45) return tl::unexpected(std::string("OpenGL 4.5 is not available"));
  if (debug) {
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(print_debug_message, nullptr);
  }
  // Row 0 is the top and depth runs 0..1: clip-space y = +1 lands in texel row 0.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  return {};
}

// ---- Formats ----------------------------------------------------------------------------------

bool is_srgb(TextureFormat f) noexcept {
  return f == TextureFormat::rgba8_unorm_srgb || f == TextureFormat::bgra8_unorm_srgb;
}

bool is_bgra8(TextureFormat f) noexcept {
  return f == TextureFormat::bgra8_unorm || f == TextureFormat::bgra8_unorm_srgb;
}

namespace {

GLenum internal_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::rgba8_unorm:
    case TextureFormat::bgra8_unorm: return GL_RGBA8;
    case TextureFormat::rgba8_unorm_srgb:
    case TextureFormat::bgra8_unorm_srgb: return GL_SRGB8_ALPHA8;
    case TextureFormat::rg11b10_ufloat: return GL_R11F_G11F_B10F;
    case TextureFormat::rgba16_float: return GL_RGBA16F;
    case TextureFormat::depth24_plus_stencil8: return GL_DEPTH24_STENCIL8;
  }
  return GL_RGBA8;
}

// The client-side layout of one texel: GL format, type and size. BGRA textures are kept as
// RGBA in GL; their bytes reach memory in B, G, R, A order as the format promises.
struct ClientLayout {
  GLenum format;
  GLenum type;
  std::uint32_t bytes;
};

ClientLayout client_layout(TextureFormat f) {
  switch (f) {
    case TextureFormat::rgba8_unorm:
    case TextureFormat::rgba8_unorm_srgb: return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case TextureFormat::bgra8_unorm:
    case TextureFormat::bgra8_unorm_srgb: return {GL_BGRA, GL_UNSIGNED_BYTE, 4};
    case TextureFormat::rg11b10_ufloat: return {GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4};
    case TextureFormat::rgba16_float: return {GL_RGBA, GL_HALF_FLOAT, 8};
    case TextureFormat::depth24_plus_stencil8: return {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4};
  }
  return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
}

}  // namespace

// ---- Objects ----------------------------------------------------------------------------------

Texture::Texture(std::shared_ptr<Context> ctx, std::uint32_t name, std::uint32_t width,
                 std::uint32_t height, std::uint32_t layers, std::uint32_t levels,
                 TextureFormat format, TextureDimension dimension)
    : ctx_(std::move(ctx)), name_(name), width_(width), height_(height), layers_(layers),
      levels_(levels), format_(format), dimension_(dimension) {}

Texture::Texture(Texture&& o) noexcept
    : ctx_(std::move(o.ctx_)), name_(std::exchange(o.name_, 0)), width_(o.width_),
      height_(o.height_), layers_(o.layers_), levels_(o.levels_), format_(o.format_),
      dimension_(o.dimension_) {}

Texture& Texture::operator=(Texture&& o) noexcept {
  if (this != &o) {
    this->~Texture();
    new (this) Texture(std::move(o));
  }
  return *this;
}

Texture::~Texture() {
  if (name_ != 0 && ctx_ && ctx_->make_current()) glDeleteTextures(1, &name_);
}

Pipeline::Pipeline(std::shared_ptr<Context> ctx, std::uint32_t program, std::uint32_t vertex_array)
    : ctx_(std::move(ctx)), program_(program), vertex_array_(vertex_array) {}

Pipeline::Pipeline(Pipeline&& o) noexcept
    : ctx_(std::move(o.ctx_)), program_(std::exchange(o.program_, 0)),
      vertex_array_(std::exchange(o.vertex_array_, 0)) {}

Pipeline& Pipeline::operator=(Pipeline&& o) noexcept {
  if (this != &o) {
    this->~Pipeline();
    new (this) Pipeline(std::move(o));
  }
  return *this;
}

Pipeline::~Pipeline() {
  if (!ctx_ || !ctx_->make_current()) return;
  if (program_ != 0) glDeleteProgram(program_);
  if (vertex_array_ != 0) glDeleteVertexArrays(1, &vertex_array_);
}

RenderPass::RenderPass(std::shared_ptr<Context> ctx, std::uint32_t framebuffer)
    : ctx_(std::move(ctx)), framebuffer_(framebuffer) {}

RenderPass::RenderPass(RenderPass&& o) noexcept
    : ctx_(std::move(o.ctx_)), framebuffer_(std::exchange(o.framebuffer_, 0)) {}

RenderPass::~RenderPass() {
  if (framebuffer_ == 0 || !ctx_ || !ctx_->make_current()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer_);
}

void RenderPass::set_pipeline(const Pipeline& pipeline) {
  ctx_->make_current();
  glUseProgram(pipeline.program_);
  glBindVertexArray(pipeline.vertex_array_);
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count) {
  ctx_->make_current();
  glDrawArraysInstanced(GL_TRIANGLES, 0, static_cast<GLsizei>(vertex_count),
                        static_cast<GLsizei>(instance_count));
}

// ---- Device -----------------------------------------------------------------------------------

Device::Device(std::shared_ptr<Context> ctx, AdapterInfo info, Features features, Limits limits)
    : ctx_(std::move(ctx)), info_(std::move(info)), features_(features), limits_(limits) {}

Device::~Device() = default;

void Device::make_current() const { ctx_->make_current(); }

void Device::submit() {
  make_current();
  glFlush();
}

void Device::wait_idle() {
  make_current();
  glFinish();
}

tl::expected<Texture, std::string> Device::create_texture(const TextureDesc& d) {
  make_current();
  const std::uint32_t max = limits_.max_texture_dimension_2d;
  if (d.width == 0 || d.height == 0 || d.width > max || d.height > max) {
    return tl::unexpected(fmt::format("texture \"{}\": size {} x {} outside 1..{}", d.label,
                                      d.width, d.height, max));
  }
  if (d.layers == 0 || d.layers > limits_.max_texture_array_layers ||
      (d.dimension == TextureDimension::d2 && d.layers != 1)) {
    return tl::unexpected(fmt::format("texture \"{}\": {} layers", d.label, d.layers));
  }
  std::uint32_t full_chain = 1;
  for (std::uint32_t s = std::max(d.width, d.height); s > 1; s >>= 1) ++full_chain;
  if (d.mip_levels == 0 || d.mip_levels > full_chain) {
    return tl::unexpected(fmt::format("texture \"{}\": {} mip levels", d.label, d.mip_levels));
  }
  take_gl_error();
  GLuint name = 0;
  const GLenum internal = internal_format(d.format);
  const auto w = static_cast<GLsizei>(d.width), h = static_cast<GLsizei>(d.height);
  const auto levels = static_cast<GLsizei>(d.mip_levels);
  if (d.dimension == TextureDimension::d2) {
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, levels, internal, w, h);
  } else {
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &name);
    glTextureStorage3D(name, levels, internal, w, h, static_cast<GLsizei>(d.layers));
  }
  Texture t(ctx_, name, d.width, d.height, d.layers, d.mip_levels, d.format, d.dimension);
  if (!d.label.empty()) {
    glObjectLabel(GL_TEXTURE, name, static_cast<GLsizei>(d.label.size()), d.label.data());
  }
  if (auto e = take_gl_error(); !e.empty()) {
    return tl::unexpected(fmt::format("texture \"{}\": {}", d.label, e));
  }
  return t;
}

tl::expected<void, std::string> Device::write_texture(const Texture& t, std::uint32_t layer,
                                                      std::uint32_t level,
                                                      std::span<const std::uint8_t> rows) {
  make_current();
  if (layer >= t.layers() || level >= t.mip_levels()) {
    return tl::unexpected(fmt::format("write_texture: layer {} level {} out of range", layer, level));
  }
  const ClientLayout cl = client_layout(t.format());
  const std::uint32_t w = std::max(t.width() >> level, 1u), h = std::max(t.height() >> level, 1u);
  const std::uint64_t need = std::uint64_t{w} * h * cl.bytes;
  if (rows.size() != need) {
    return tl::unexpected(fmt::format("write_texture: {} bytes for a {} x {} level, {} expected",
                                      rows.size(), w, h, need));
  }
  take_gl_error();
  if (t.dimension() == TextureDimension::d2) {
    glTextureSubImage2D(t.gl_name(), static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(w),
                        static_cast<GLsizei>(h), cl.format, cl.type, rows.data());
  } else {
    glTextureSubImage3D(t.gl_name(), static_cast<GLint>(level), 0, 0, static_cast<GLint>(layer),
                        static_cast<GLsizei>(w), static_cast<GLsizei>(h), 1, cl.format, cl.type,
                        rows.data());
  }
  if (auto e = take_gl_error(); !e.empty()) return tl::unexpected("write_texture: " + e);
  return {};
}

namespace {

tl::expected<GLuint, std::string> compile(GLenum stage, std::string_view source) {
  const GLuint shader = glCreateShader(stage);
  const GLchar* text = source.data();
  const auto length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  GLint log_length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &log_length);
  std::string log(static_cast<std::size_t>(std::max(log_length, 1)), '\0');
  glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
  glDeleteShader(shader);
  log.resize(std::strlen(log.c_str()));
  return tl::unexpected(log);
}

}  // namespace

tl::expected<Pipeline, std::string> Device::create_pipeline(std::string_view label,
                                                            std::string_view vertex_glsl,
                                                            std::string_view fragment_glsl) {
  make_current();
  auto vs = compile(GL_VERTEX_SHADER, vertex_glsl);
  if (!vs) return tl::unexpected(fmt::format("pipeline \"{}\": vertex stage: {}", label, vs.error()));
  auto fs = compile(GL_FRAGMENT_SHADER, fragment_glsl);
  if (!fs) {
    glDeleteShader(*vs);
    return tl::unexpected(fmt::format("pipeline \"{}\": fragment stage: {}", label, fs.error()));
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  glLinkProgram(program);
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLuint vao = 0;
  glCreateVertexArrays(1, &vao);
  Pipeline p(ctx_, program, vao);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log(1024, '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return tl::unexpected(fmt::format("pipeline \"{}\": link: {}", label, log));
  }
  if (!label.empty()) {
    glObjectLabel(GL_PROGRAM, program, static_cast<GLsizei>(label.size()), label.data());
  }
  return p;
}

tl::expected<RenderPass, std::string> Device::begin_render_pass(const Texture& target,
                                                                std::optional<ClearColor> clear) {
  make_current();
  if (target.format() == TextureFormat::depth24_plus_stencil8) {
    return tl::unexpected(std::string("render pass: a depth texture is not a colour target"));
  }
  GLuint fb = 0;
  glCreateFramebuffers(1, &fb);
  RenderPass pass(ctx_, fb);
  glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, target.gl_name(), 0);
  if (glCheckNamedFramebufferStatus(fb, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    return tl::unexpected(std::string("render pass: the target cannot be drawn to"));
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glViewport(0, 0, static_cast<GLsizei>(target.width()), static_cast<GLsizei>(target.height()));
  if (clear) glClearNamedFramebufferfv(fb, GL_COLOR, 0, clear->data());
  return pass;
}

// ---- Targets and read-back --------------------------------------------------------------------

tl::expected<Texture, std::string> render_target(Device& device, std::string_view label,
                                                 std::uint32_t width, std::uint32_t height,
                                                 TextureFormat format) {
  return device.create_texture(TextureDesc{label, width, height, 1, 1, format, TextureDimension::d2});
}

namespace {

// A GL buffer that is deleted with its scope.
struct ScopedBuffer {
  GLuint name = 0;
  ~ScopedBuffer() {
    if (name != 0) glDeleteBuffers(1, &name);
  }
};

struct ScopedSync {
  GLsync sync = nullptr;
  ~ScopedSync() {
    if (sync) glDeleteSync(sync);
  }
};

}  // namespace

tl::expected<std::vector<std::uint8_t>, std::string> read_rgba(Device& device,
                                                               const Texture& texture,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
  device.make_current();
  const ClientLayout cl = client_layout(texture.format());
  if (cl.bytes != 4 || texture.format() == TextureFormat::depth24_plus_stencil8) {
    return tl::unexpected(std::string("read-back: only four-byte colour formats can be read"));
  }
  if (width == 0 || height == 0 || width > texture.width() || height > texture.height()) {
    return tl::unexpected(fmt::format("read-back: {} x {} does not fit the {} x {} texture", width,
                                      height, texture.width(), texture.height()));
  }
  const auto padded = padded_row_bytes(width);
  const std::uint64_t total = padded ? std::uint64_t{*padded} * height : UINT64_MAX;
  if (total > UINT32_MAX) return tl::unexpected(std::string("read-back: the picture is too large"));
  const std::uint32_t unpadded = width * 4;

  take_gl_error();
  ScopedBuffer buffer;
  glCreateBuffers(1, &buffer.name);
  glObjectLabel(GL_BUFFER, buffer.name, -1, "readback");
  glNamedBufferStorage(buffer.name, static_cast<GLsizeiptr>(total), nullptr, GL_MAP_READ_BIT);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer.name);
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(*padded / 4));
  glGetTextureSubImage(texture.gl_name(), 0, 0, 0, 0, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), 1, cl.format, cl.type,
                       static_cast<GLsizei>(total), nullptr);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  ScopedSync done{glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)};
  if (auto e = take_gl_error(); !e.empty()) return tl::unexpected("read-back: copy failed: " + e);
  // Wait in steps of one second; a GPU that never finishes is reported, not waited on forever.
  GLenum waited = GL_TIMEOUT_EXPIRED;
  for (int second = 0; second < 60 && waited == GL_TIMEOUT_EXPIRED; ++second) {
    waited = glClientWaitSync(done.sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
  }
  if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) {
    return tl::unexpected(std::string("read-back: the GPU did not finish the copy"));
  }
  const auto* mapped = static_cast<const std::uint8_t*>(
      glMapNamedBufferRange(buffer.name, 0, static_cast<GLsizeiptr>(total), GL_MAP_READ_BIT));
  if (!mapped) {
    take_gl_error();
    return tl::unexpected(std::string("read-back: the buffer could not be mapped"));
  }
  std::vector<std::uint8_t> out(std::size_t{unpadded} * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(out.data() + std::size_t{row} * unpadded,
                mapped + std::size_t{row} * *padded, unpadded);
  }
  glUnmapNamedBuffer(buffer.name);
  if (is_bgra8(texture.format())) {
    for (std::size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 2]);
  }
  return out;
}

}  // namespace bv_render::gpu
