// The GL device: textures, pipelines, render passes and read-back, and the GL queries that
// every back end shares.
#include <algorithm>
#include <charconv>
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

// Remembers which context this thread bound last, so that make_current can skip the driver call.
// It is per thread because a GL context is current on a thread. Binding or unbinding a context
// without going through Context leaves this record out of date.
thread_local const Context* current_context = nullptr;

}  // namespace

Context::~Context() = default;

// When activation fails, the record keeps its old value, and the caller must not issue GL calls
// meant for this context.
bool Context::make_current() const {
  if (current_context == this) return true;
  if (!activate()) return false;
  current_context = this;
  return true;
}

// Does nothing unless this context is the one recorded for the calling thread, so it can't unbind
// another context or one held by another thread.
void Context::release() const {
  if (current_context != this) return;
  deactivate();
  current_context = nullptr;
}

// Clears the record without touching the driver. Derived destructors need this, since deactivate()
// is virtual and the object is on its way out.
void Context::forget() const {
  if (current_context == this) current_context = nullptr;
}

// Looks up a framebuffer by its attachments and moves a hit to the back, which keeps the list in
// order of last use: after A, B, C, a hit on A leaves B, C, A, and B is the next to be evicted.
// The entry is copied before the erase because erasing invalidates the iterator. Zero means there
// is none, as GL never uses zero for a created framebuffer.
std::uint32_t Context::framebuffer(std::uint32_t colour, std::uint32_t layer, std::uint32_t depth) {
  const auto found = std::find_if(framebuffers_.begin(), framebuffers_.end(), [&](const Framebuffer& f) {
    return f.colour == colour && f.layer == layer && f.depth == depth;
  });
  if (found == framebuffers_.end()) return 0;
  const Framebuffer used = *found;
  framebuffers_.erase(found);
  framebuffers_.push_back(used);
  return used.name;
}

// Takes over ownership of `name`. When the list is full, the front entry, the one unused for
// longest, is deleted to make room. The context must be current, and the caller must have looked
// up the same attachments first, or the list would hold them twice.
void Context::keep_framebuffer(std::uint32_t colour, std::uint32_t layer, std::uint32_t depth,
                               std::uint32_t name) {
  if (framebuffers_.size() >= kKeptFramebuffers) {
    glDeleteFramebuffers(1, &framebuffers_.front().name);
    framebuffers_.erase(framebuffers_.begin());
  }
  framebuffers_.push_back({colour, layer, depth, name});
}

// Drops each framebuffer that uses the texture as colour or depth, whatever the layer. GL may give
// a deleted texture's name to a new one; without this, a lookup for the new texture could return a
// framebuffer built on the old one.
void Context::forget_attachment(std::uint32_t texture) {
  std::erase_if(framebuffers_, [&](const Framebuffer& f) {
    if (f.colour != texture && f.depth != texture) return false;
    glDeleteFramebuffers(1, &f.name);
    return true;
  });
}

// GL errors stay set until they are read, and several may be waiting. Device methods therefore
// call this once before their GL work, to drop leftovers, and again after it, so that the error
// they report is their own. The first error is returned and the others are dropped; an empty
// string means none.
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

// Notifications are dropped because drivers can send very many of them. The precision in the
// format limits the print to the length that GL passes.
void GLAPIENTRY print_debug_message(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length,
                                    const GLchar* message, const void*) {
  if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
  std::fprintf(stderr, "[gl] %s%.*s\n", type == GL_DEBUG_TYPE_ERROR ? "error: " : "",
               static_cast<int>(length), message);
}

}  // namespace

namespace {

// The variable starts at zero and a rejected query leaves it so; a failed query or a negative
// value therefore reads as a limit of zero. The caller sees the GL error flag still set.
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
  // Read as 64 bits, since a storage block may be larger than a 32-bit integer can express.
  l.max_storage_buffer_binding_size = ssbo > 0 ? static_cast<std::uint64_t>(ssbo) : 0;
  l.max_vertex_buffers = get_u32(GL_MAX_VERTEX_ATTRIB_BINDINGS);
  // Never below 268435456 bytes (256 MiB), even when the driver's storage block limit is smaller.
  // A buffer can thus be larger than the part of it one binding may cover; create_bind_group
  // checks that range separately.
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
  // GL has a count limit for each axis but this field is a single number, so the smallest is
  // taken: 65535, 65535 and 1024 give 1024.
  l.max_compute_workgroups_per_dimension =
      std::min({get_indexed_u32(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0),
                get_indexed_u32(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 1),
                get_indexed_u32(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 2)});
  l.max_non_sampler_bindings = 1000000;
  return l;
}

// Renderers other than llvmpipe pass at once. For llvmpipe the Mesa version is read out of the GL
// version string and has to be 25.1 or later: "Mesa 25.1.3" parses as 25 and 1 and passes, "Mesa
// 25.0.2" fails on the minor number, and any major above 25 passes. A string without a readable
// major.minor pair counts as failing, so an unknown version leaves the feature off.
bool bounded_anisotropy(std::string_view renderer, std::string_view version) noexcept {
  if (bv_base::text::ascii_lower(renderer).find("llvmpipe") == std::string::npos) return true;
  const auto mesa = version.find("Mesa ");
  if (mesa == std::string_view::npos) return false;
  std::string_view rest = version.substr(mesa + 5);
  unsigned major = 0, minor = 0;
  const auto [after_major, major_error] = std::from_chars(rest.data(), rest.data() + rest.size(), major);
  if (major_error != std::errc() || after_major == rest.data() + rest.size() || *after_major != '.') return false;
  const auto [after_minor, minor_error] = std::from_chars(after_major + 1, rest.data() + rest.size(), minor);
  if (minor_error != std::errc()) return false;
  return major > 25 || (major == 25 && minor >= 1);
}

Features read_features() {
  Features f = Feature::rg11b10_renderable;  // colour-renderable in every GL 4.5 core context
  GLint bits = 0;
  glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
  // The extension can be present with a counter of zero bits, which means that no usable time is
  // recorded.
  if (bits > 0) f = f | Feature::timestamp_query | Feature::timestamp_query_inside_encoders;
  // Anisotropic filtering is core from GL 4.6 and an extension before.
  const bool anisotropic = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
                           epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // GL may return null for the version, and a string_view must not be built from null, hence the
  // empty text.
  if (anisotropic && bounded_anisotropy(renderer_name(), version ? version : "")) f = f | Feature::anisotropic_filtering;
  return f;
}

// The software flag is tested before the name, so a device known to be software is a CPU whatever
// its renderer string says. Names are lowercased first, because drivers differ in how they write
// them. A name that matches nothing gives `other`.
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

// glGetString returns null when it fails, and constructing a std::string from null is undefined
// behaviour.
std::string renderer_name() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name ? name : "unknown";
}

// Sets context-wide state that the rest of the file relies on and doesn't set again, so it must
// run once on each new context, while that context is current, before any texture is written or
// pass begun.
tl::expected<void, std::string> prepare_device(bool debug) {
  if (epoxy_gl_version() < 45) return tl::unexpected(std::string("OpenGL 4.5 is not available"));
  if (debug) {
    glEnable(GL_DEBUG_OUTPUT);
    // With synchronous output the driver calls back inside the GL call that caused the message, on
    // the same thread, so a breakpoint in the callback shows the culprit on the stack.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(print_debug_message, nullptr);
  }
  // Row 0 is the top and depth runs 0..1: clip-space y = +1 lands in texel row 0.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Turns on the linear-to-sRGB encoding for attachments with an sRGB format; other formats are
  // written unchanged.
  glEnable(GL_FRAMEBUFFER_SRGB);
  // GL assumes rows that start on 4-byte boundaries. With alignment 1, a row of three r8 texels
  // takes 3 bytes and not 4, which matches the tightly packed size that write_texture demands.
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

// Must agree with client_layout about each format: this picks the storage in GL and that one the
// layout in memory. The BGRA formats share the RGBA storage, so their difference lies purely in
// how bytes are sent and fetched. The return after the switch covers values outside the enum.
GLenum internal_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::rgba8_unorm:
    case TextureFormat::bgra8_unorm: return GL_RGBA8;
    case TextureFormat::rgba8_unorm_srgb:
    case TextureFormat::bgra8_unorm_srgb: return GL_SRGB8_ALPHA8;
    case TextureFormat::rg11b10_ufloat: return GL_R11F_G11F_B10F;
    case TextureFormat::rgba16_float: return GL_RGBA16F;
    case TextureFormat::r8_unorm: return GL_R8;
    case TextureFormat::r32_float: return GL_R32F;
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

// `bytes` takes part in the size checks of write_texture and read_rgba, so a wrong number here
// would make GL read or write beyond the caller's memory. A new format has to be added here as
// well as in internal_format and format_name.
ClientLayout client_layout(TextureFormat f) {
  switch (f) {
    case TextureFormat::rgba8_unorm:
    case TextureFormat::rgba8_unorm_srgb: return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case TextureFormat::bgra8_unorm:
    case TextureFormat::bgra8_unorm_srgb: return {GL_BGRA, GL_UNSIGNED_BYTE, 4};
    case TextureFormat::rg11b10_ufloat: return {GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4};
    case TextureFormat::rgba16_float: return {GL_RGBA, GL_HALF_FLOAT, 8};
    case TextureFormat::r8_unorm: return {GL_RED, GL_UNSIGNED_BYTE, 1};
    case TextureFormat::r32_float: return {GL_RED, GL_FLOAT, 4};
    case TextureFormat::depth24_plus_stencil8: return {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4};
  }
  return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
}

}  // namespace

// ---- Objects ----------------------------------------------------------------------------------

namespace {

const char* format_name(TextureFormat f) {
  switch (f) {
    case TextureFormat::rgba8_unorm: return "rgba8_unorm";
    case TextureFormat::rgba8_unorm_srgb: return "rgba8_unorm_srgb";
    case TextureFormat::bgra8_unorm: return "bgra8_unorm";
    case TextureFormat::bgra8_unorm_srgb: return "bgra8_unorm_srgb";
    case TextureFormat::rg11b10_ufloat: return "rg11b10_ufloat";
    case TextureFormat::rgba16_float: return "rgba16_float";
    case TextureFormat::r8_unorm: return "r8_unorm";
    case TextureFormat::r32_float: return "r32_float";
    case TextureFormat::depth24_plus_stencil8: return "depth24_plus_stencil8";
  }
  return "?";
}

// Makes the context current when there is one (recording devices have none).
bool current(const std::shared_ptr<Context>& ctx) { return ctx && ctx->make_current(); }

}  // namespace

// Takes ownership of `name`. Recording devices pass a null context and a made-up name, which the
// destructor then leaves alone.
Texture::Texture(std::shared_ptr<Context> ctx, std::uint32_t name, std::uint32_t width,
                 std::uint32_t height, std::uint32_t layers, std::uint32_t levels,
                 TextureFormat format, TextureDimension dimension, std::string label)
    : ctx_(std::move(ctx)), name_(name), width_(width), height_(height), layers_(layers),
      levels_(levels), format_(format), dimension_(dimension), label_(std::move(label)) {}

// The source's name becomes zero, so its destructor deletes nothing; the sizes and format are
// plain copies and stay readable in the source.
Texture::Texture(Texture&& o) noexcept
    : ctx_(std::move(o.ctx_)), name_(std::exchange(o.name_, 0)), width_(o.width_),
      height_(o.height_), layers_(o.layers_), levels_(o.levels_), format_(o.format_),
      dimension_(o.dimension_), label_(std::move(o.label_)) {}

// Destroys the old texture in place and builds the new one over it, so the release logic lives in
// the destructor alone. The self-check is essential, because the source would otherwise be
// destroyed before it is moved from. This also relies on the move constructor not throwing, which
// would leave a dead object behind.
Texture& Texture::operator=(Texture&& o) noexcept {
  if (this != &o) {
    this->~Texture();
    new (this) Texture(std::move(o));
  }
  return *this;
}

// The cached framebuffers go before the texture does, while its name can still only mean this
// texture. If the context can't be made current, nothing is deleted, since the same name in
// another context could belong to something else.
Texture::~Texture() {
  if (name_ == 0 || !current(ctx_)) return;
  ctx_->forget_attachment(name_);
  glDeleteTextures(1, &name_);
}

Pipeline::Pipeline(std::shared_ptr<Context> ctx, std::uint32_t program, std::uint32_t vertex_array,
                   std::string label, Blend blend)
    : ctx_(std::move(ctx)), program_(program), vertex_array_(vertex_array), label_(std::move(label)),
      blend_(blend) {
  // The blend is stored twice: set_pipeline reads the one in state_. create_pipeline replaces the
  // whole state afterwards, with the same blend in it.
  state_.blend = blend;
}

Pipeline::Pipeline(Pipeline&& o) noexcept
    : ctx_(std::move(o.ctx_)), program_(std::exchange(o.program_, 0)),
      vertex_array_(std::exchange(o.vertex_array_, 0)), label_(std::move(o.label_)),
      blend_(o.blend_), state_(std::move(o.state_)) {}

Pipeline& Pipeline::operator=(Pipeline&& o) noexcept {
  if (this != &o) {
    this->~Pipeline();
    new (this) Pipeline(std::move(o));
  }
  return *this;
}

// Both names are zero after a move, and a recorded pipeline has no context, so neither case
// reaches GL.
Pipeline::~Pipeline() {
  if (!current(ctx_)) return;
  if (program_ != 0) glDeleteProgram(program_);
  if (vertex_array_ != 0) glDeleteVertexArrays(1, &vertex_array_);
}

Buffer::Buffer(std::shared_ptr<Context> ctx, std::uint32_t name, std::uint64_t size,
               std::uint32_t usage, std::string label)
    : ctx_(std::move(ctx)), name_(name), size_(size), usage_(usage), label_(std::move(label)) {}

Buffer::Buffer(Buffer&& o) noexcept
    : ctx_(std::move(o.ctx_)), name_(std::exchange(o.name_, 0)), size_(o.size_), usage_(o.usage_),
      label_(std::move(o.label_)) {}

// Uses the same destroy-and-rebuild scheme as Texture, with the same need for the self-check and a
// non-throwing move.
Buffer& Buffer::operator=(Buffer&& o) noexcept {
  if (this != &o) {
    this->~Buffer();
    new (this) Buffer(std::move(o));
  }
  return *this;
}

Buffer::~Buffer() {
  if (name_ != 0 && current(ctx_)) glDeleteBuffers(1, &name_);
}

Sampler::Sampler(std::shared_ptr<Context> ctx, std::uint32_t name, std::string label)
    : ctx_(std::move(ctx)), name_(name), label_(std::move(label)) {}

Sampler::Sampler(Sampler&& o) noexcept
    : ctx_(std::move(o.ctx_)), name_(std::exchange(o.name_, 0)), label_(std::move(o.label_)) {}

Sampler& Sampler::operator=(Sampler&& o) noexcept {
  if (this != &o) {
    this->~Sampler();
    new (this) Sampler(std::move(o));
  }
  return *this;
}

Sampler::~Sampler() {
  if (name_ != 0 && current(ctx_)) glDeleteSamplers(1, &name_);
}

// Stores pointers, so the buffer must live until create_bind_group has read it. A size of zero
// means from the offset to the end of the buffer. Nothing is checked here; usage, range and
// alignment are tested in create_bind_group.
BindGroupEntry BindGroupEntry::uniform(std::uint32_t binding, const Buffer& buffer,
                                       std::uint64_t offset, std::uint64_t size) {
  BindGroupEntry e;
  e.binding = binding;
  e.kind = Kind::uniform_buffer;
  e.buffer = &buffer;
  e.offset = offset;
  e.size = size;
  return e;
}

BindGroupEntry BindGroupEntry::storage(std::uint32_t binding, const Buffer& buffer,
                                       std::uint64_t offset, std::uint64_t size) {
  BindGroupEntry e = uniform(binding, buffer, offset, size);
  e.kind = Kind::storage_buffer;
  return e;
}

// Holds pointers to both objects until create_bind_group copies their GL names.
BindGroupEntry BindGroupEntry::sampled(std::uint32_t binding, const Texture& texture,
                                       const Sampler& sampler) {
  BindGroupEntry e;
  e.binding = binding;
  e.kind = Kind::sampled_texture;
  e.texture = &texture;
  e.sampler = &sampler;
  return e;
}

// Returns copies in the order of recording. substr shortens itself to the length of the command,
// so a command shorter than the prefix is compared as it stands and fails; an empty prefix matches
// everything.
std::vector<std::string> Recording::matching(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& c : commands) {
    if (std::string_view(c).substr(0, prefix.size()) == prefix) out.push_back(c);
  }
  return out;
}

namespace {

// Declared ahead because set_pipeline needs it; the definition follows further down in the same
// unnamed namespace.
GLenum compare_function(CompareFunction f);

// With the alpha_over mode, a source colour of 0.8 at alpha 0.5 over 0.2 gives 0.4 + 0.1 = 0.5.
// The darken mode ignores the source colour and scales the target by one minus the source alpha:
// 0.8 at alpha 0.25 becomes 0.6. Both darken and add leave the target's alpha as it was.
void apply_blend(Blend blend) {
  if (blend == Blend::replace) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  switch (blend) {
    case Blend::replace: break;
    case Blend::alpha_over:
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case Blend::premultiplied_over:
      glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case Blend::additive:
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case Blend::darken: glBlendFuncSeparate(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE); break;
    case Blend::add: glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ZERO, GL_ONE); break;
  }
}

// The state every pass starts from and leaves behind: no blending, scissor, depth or culling;
// every channel and depth writable (clears obey the write masks).
void reset_draw_state() {
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
}

}  // namespace

RenderPass::RenderPass(std::shared_ptr<Context> ctx, std::uint32_t framebuffer,
                       std::shared_ptr<Recording> recording)
    : ctx_(std::move(ctx)), framebuffer_(framebuffer), recording_(std::move(recording)), open_(true) {}

// Passing on open_ is what makes the end of the pass run once: the moved-from object is no longer
// open, so its destructor returns at once. Without this, returning a pass from begin_render_pass
// by move could end it early.
RenderPass::RenderPass(RenderPass&& o) noexcept
    : ctx_(std::move(o.ctx_)), framebuffer_(std::exchange(o.framebuffer_, 0)),
      recording_(std::move(o.recording_)), open_(std::exchange(o.open_, false)),
      depth_read_only_(o.depth_read_only_), pipeline_(o.pipeline_),
      vertex_buffers_(o.vertex_buffers_), index_buffer_(o.index_buffer_) {}

// Ending a pass is tied to the object's lifetime, so a pass must be destroyed before the next one
// begins on the same context; otherwise this would reset the state and unbind the framebuffer in
// the middle of the other pass. A recording logs the end instead.
RenderPass::~RenderPass() {
  if (!open_) return;
  if (recording_) {
    recording_->add("end_pass");
    return;
  }
  if (framebuffer_ == 0 || !current(ctx_)) return;
  reset_draw_state();
  // The framebuffer is the context's, kept for the next pass into the same targets.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderPass::set_pipeline(const Pipeline& pipeline) {
  if (recording_) {
    recording_->add(fmt::format("set_pipeline \"{}\"", pipeline.label_));
    return;
  }
  // The pipeline's state is set already: the driver need not check it again.
  if (pipeline_ == &pipeline) return;
  // Each live call that touches GL binds the context again, as another device may have been used
  // on this thread since the last call. It costs one comparison when nothing has changed.
  ctx_->make_current();
  pipeline_ = &pipeline;
  glUseProgram(pipeline.program_);
  glBindVertexArray(pipeline.vertex_array_);
  apply_blend(pipeline.state_.blend);
  const GLboolean write = pipeline.state_.colour_write ? GL_TRUE : GL_FALSE;
  // Colour writes are all on or all off. Leaving them off suits pipelines that fill the depth
  // buffer alone.
  glColorMask(write, write, write, write);
  if (const auto& d = pipeline.state_.depth) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(compare_function(d->compare));
    // A read-only depth attachment overrides the pipeline: depth is still tested but not written,
    // so one pipeline can serve both kinds of pass.
    glDepthMask(d->write && !depth_read_only_ ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  }
  if (pipeline.state_.cull == CullMode::none) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(pipeline.state_.cull == CullMode::front ? GL_FRONT : GL_BACK);
  }
  // Clip control with the upper-left origin keeps the facing of clip-space windings (proven by
  // the glass-box render test).
  glFrontFace(pipeline.state_.front_face == FrontFace::ccw ? GL_CCW : GL_CW);
}

// begin_render_pass already covers the whole target, so this is needed only for a smaller area.
// The depth range is set again to the full 0..1.
void RenderPass::set_viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                              std::uint32_t height) {
  if (recording_) {
    recording_->add(fmt::format("set_viewport {} {} {} {}", x, y, width, height));
    return;
  }
  ctx_->make_current();
  glViewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
             static_cast<GLsizei>(height));
  glDepthRangef(0.0f, 1.0f);
}

// Remembers the GL name and leaves the attaching to bind_vertex_input at the next draw, so buffers
// may be set before or after the pipeline. The name is not an owner: the buffer must stay alive
// until the draw. A slot beyond the array is ignored by a live pass, although a recording still
// logs it.
void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer) {
  if (recording_) {
    recording_->add(fmt::format("set_vertex_buffer {} \"{}\"", slot, buffer.label()));
    return;
  }
  if (slot < vertex_buffers_.size()) vertex_buffers_[slot] = buffer.gl_name();
}

void RenderPass::set_index_buffer(const Buffer& buffer) {
  if (recording_) {
    recording_->add(fmt::format("set_index_buffer \"{}\"", buffer.label()));
    return;
  }
  // Also attached at draw time. draw_indexed reads 32-bit indices, so the buffer must hold that
  // type.
  index_buffer_ = buffer.gl_name();
}

// Vertex buffers belong to the pass, vertex arrays to pipelines: the pass's buffers are attached
// to the current pipeline's array at each draw.
void RenderPass::bind_vertex_input() {
  if (!pipeline_) return;
  const GLuint vao = pipeline_->vertex_array_;
  const auto& strides = pipeline_->state_.strides;
  // Goes over the slots the pipeline has a stride for; further buffers set on the pass are left
  // out. A slot that was never set passes on the array's initial value.
  for (std::size_t slot = 0; slot < strides.size() && slot < vertex_buffers_.size(); ++slot) {
    glVertexArrayVertexBuffer(vao, static_cast<GLuint>(slot), vertex_buffers_[slot], 0,
                              static_cast<GLsizei>(strides[slot]));
  }
  // The element buffer is part of the vertex array's state, and the array is shared by all passes
  // using this pipeline. Attaching it at each draw replaces whatever an earlier pass left there.
  glVertexArrayElementBuffer(vao, index_buffer_);
}

// Flattens group and binding into one GL binding number: binding 3 of group 2 becomes 2 *
// kBindingsPerGroup + 3, and the shaders have to declare the same number. Bindings stay in the
// context until something replaces them, so a group set for one pipeline also serves the next. An
// index out of range is ignored, in recordings too.
void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
  if (index >= kMaxBindGroups) return;
  if (recording_) {
    recording_->add(fmt::format("set_bind_group {} \"{}\"", index, group.label()));
    return;
  }
  ctx_->make_current();
  const std::uint32_t base = index * kBindingsPerGroup;
  for (const BindGroup::Slot& s : group.slots()) {
    const GLuint point = base + s.binding;
    switch (s.kind) {
      case BindGroupEntry::Kind::uniform_buffer:
        glBindBufferRange(GL_UNIFORM_BUFFER, point, s.name, static_cast<GLintptr>(s.offset),
                          static_cast<GLsizeiptr>(s.size));
        break;
      case BindGroupEntry::Kind::storage_buffer:
        glBindBufferRange(GL_SHADER_STORAGE_BUFFER, point, s.name, static_cast<GLintptr>(s.offset),
                          static_cast<GLsizeiptr>(s.size));
        break;
      case BindGroupEntry::Kind::sampled_texture:
        glBindTextureUnit(point, s.name);
        // A bound sampler object takes precedence over the filter and wrap settings of the texture
        // itself, which create_texture leaves at GL's defaults.
        glBindSampler(point, s.sampler);
        break;
    }
  }
}

void RenderPass::set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                             std::uint32_t height) {
  if (recording_) {
    recording_->add(fmt::format("set_scissor {} {} {} {}", x, y, width, height));
    return;
  }
  ctx_->make_current();
  // The scissor stays on for the rest of the pass and across pipeline changes; the next pass
  // starts without it.
  glEnable(GL_SCISSOR_TEST);
  // With the upper-left origin, window row 0 is the target's top row.
  glScissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
            static_cast<GLsizei>(height));
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count,
                      std::uint32_t first_vertex) {
  if (recording_) {
    recording_->add(fmt::format("draw {} instances {} first {}", vertex_count, instance_count,
                                first_vertex));
    return;
  }
  ctx_->make_current();
  bind_vertex_input();
  // Counts calls and not instances, so an instanced draw adds one. The counter belongs to the
  // context, which is why Device::draw_calls reads it there.
  ++ctx_->draw_calls;
  glDrawArraysInstanced(GL_TRIANGLES, static_cast<GLint>(first_vertex),
                        static_cast<GLsizei>(vertex_count), static_cast<GLsizei>(instance_count));
}

// GL takes the start of the indices as a byte offset disguised as a pointer: first_index 6 becomes
// 24. The index is widened before the multiplication so that a large one can't overflow 32 bits.
// first_instance shifts the fetch of per-instance attributes, but gl_InstanceID still starts at
// zero.
void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                              std::uint32_t first_index, std::uint32_t first_instance) {
  if (recording_) {
    recording_->add(fmt::format("draw_indexed {} instances {} first {} first_instance {}",
                                index_count, instance_count, first_index, first_instance));
    return;
  }
  // An empty draw leaves early, so it doesn't add to the draw count, though a recording has logged
  // it by then.
  if (index_count == 0 || instance_count == 0) return;
  ctx_->make_current();
  bind_vertex_input();
  ++ctx_->draw_calls;
  glDrawElementsInstancedBaseInstance(
      GL_TRIANGLES, static_cast<GLsizei>(index_count), GL_UNSIGNED_INT,
      reinterpret_cast<const void*>(std::uintptr_t{first_index} * 4),
      static_cast<GLsizei>(instance_count), first_instance);
}

// ---- Device -----------------------------------------------------------------------------------

Device::Device(std::shared_ptr<Context> ctx, AdapterInfo info, Features features, Limits limits)
    : ctx_(std::move(ctx)), info_(std::move(info)), features_(features), limits_(limits) {}

Device::~Device() = default;

std::uint64_t Device::draw_calls() const noexcept { return ctx_ ? ctx_->draw_calls : 0; }

// Makes a device without a context that logs commands instead of running them. Argument checks run
// before the logging in the create and write methods, so bad sizes and ranges fail just as on a GL
// device, measured against the limits given here.
std::unique_ptr<Device> Device::recording_device(Limits limits) {
  auto device = std::make_unique<Device>(nullptr, AdapterInfo{"recording", "none", DeviceType::cpu},
                                         Features{}, limits);
  device->recording_ = std::make_shared<Recording>();
  return device;
}

void Device::make_current() const {
  if (ctx_) ctx_->make_current();
}

// A context can be current on one thread at a time, so the thread that holds it must release it
// before another can take it.
void Device::release_current() const {
  if (ctx_) ctx_->release();
}

// GL queues work as the calls are made, so there is no command list to hand over; the flush makes
// sure the queued work starts in finite time. It doesn't wait for completion.
void Device::submit() {
  if (recording_) return recording_->add("submit");
  make_current();
  glFlush();
}

void Device::flush() {
  if (recording_) return recording_->add("flush");
  make_current();
  glFlush();
}

// Blocks until the GPU has finished everything queued so far, unlike flush(). A recording has
// nothing to wait for and logs nothing.
void Device::wait_idle() {
  if (recording_) return;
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
  // A plain 2D texture must have exactly one layer; an array may have from one up to the limit.
  if (d.layers == 0 || d.layers > limits_.max_texture_array_layers ||
      (d.dimension == TextureDimension::d2 && d.layers != 1)) {
    return tl::unexpected(fmt::format("texture \"{}\": {} layers", d.label, d.layers));
  }
  std::uint32_t full_chain = 1;
  // Counts the levels down to 1 x 1 by halving the longer side: 256 x 64 takes eight halvings, so
  // up to 9 levels are allowed.
  for (std::uint32_t s = std::max(d.width, d.height); s > 1; s >>= 1) ++full_chain;
  if (d.mip_levels == 0 || d.mip_levels > full_chain) {
    return tl::unexpected(fmt::format("texture \"{}\": {} mip levels", d.label, d.mip_levels));
  }
  if (recording_) {
    recording_->add(fmt::format("create_texture \"{}\" {}x{}x{} levels {} {}", d.label, d.width,
                                d.height, d.layers, d.mip_levels, format_name(d.format)));
    return Texture(nullptr, recording_->next_name(), d.width, d.height, d.layers, d.mip_levels,
                   d.format, d.dimension, std::string(d.label));
  }
  take_gl_error();
  GLuint name = 0;
  const GLenum internal = internal_format(d.format);
  const auto w = static_cast<GLsizei>(d.width), h = static_cast<GLsizei>(d.height);
  const auto levels = static_cast<GLsizei>(d.mip_levels);
  if (d.dimension == TextureDimension::d2) {
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    // Immutable storage fixes size, format and level count for good, so resizing means making a
    // new texture. The contents are undefined until written or cleared.
    glTextureStorage2D(name, levels, internal, w, h);
  } else {
    glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &name);
    glTextureStorage3D(name, levels, internal, w, h, static_cast<GLsizei>(d.layers));
  }
  // Wrapped before the error check, so that the error return deletes the name.
  Texture t(ctx_, name, d.width, d.height, d.layers, d.mip_levels, d.format, d.dimension,
            std::string(d.label));
  if (!d.label.empty()) {
    glObjectLabel(GL_TEXTURE, name, static_cast<GLsizei>(d.label.size()), d.label.data());
  }
  if (auto e = take_gl_error(); !e.empty()) {
    return tl::unexpected(fmt::format("texture \"{}\": {}", d.label, e));
  }
  return t;
}

// Writes one whole level of one layer; there is no partial update. The size must match exactly,
// because GL is given just a pointer and would read past a shorter span.
tl::expected<void, std::string> Device::write_texture(const Texture& t, std::uint32_t layer,
                                                      std::uint32_t level,
                                                      std::span<const std::uint8_t> rows) {
  make_current();
  if (layer >= t.layers() || level >= t.mip_levels()) {
    return tl::unexpected(fmt::format("write_texture: layer {} level {} out of range", layer, level));
  }
  const ClientLayout cl = client_layout(t.format());
  // Each level halves the size, rounding down but not below 1: a width of 5 becomes 2, 1 and then
  // 1 again. At four bytes a texel, a 4 x 2 level needs 32 bytes.
  const std::uint32_t w = std::max(t.width() >> level, 1u), h = std::max(t.height() >> level, 1u);
  const std::uint64_t need = std::uint64_t{w} * h * cl.bytes;
  if (rows.size() != need) {
    return tl::unexpected(fmt::format("write_texture: {} bytes for a {} x {} level, {} expected",
                                      rows.size(), w, h, need));
  }
  if (recording_) {
    recording_->add(fmt::format("write_texture \"{}\" layer {} level {} bytes {}", t.label(), layer,
                                level, rows.size()));
    return {};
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

tl::expected<void, std::string> Device::copy_texture(const Texture& source, const Texture& destination,
                                                     std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                     std::uint32_t height) {
  if (source.format() != destination.format()) {
    return tl::unexpected(fmt::format("copy_texture \"{}\" to \"{}\": formats differ", source.label(),
                                      destination.label()));
  }
  const auto fits = [&](const Texture& t) {
    // Widened to 64 bits before adding: x = 4294967295 with width 2 would wrap to 1 in 32 bits and
    // seem to fit. The same x and y apply to source and destination.
    return std::uint64_t{x} + width <= t.width() && std::uint64_t{y} + height <= t.height();
  };
  if (!fits(source) || !fits(destination)) {
    return tl::unexpected(fmt::format("copy_texture \"{}\" to \"{}\": {} x {} at ({}, {}) does not fit",
                                      source.label(), destination.label(), width, height, x, y));
  }
  if (recording_) {
    recording_->add(fmt::format("copy_texture \"{}\" to \"{}\" at {} {} size {} {}", source.label(),
                                destination.label(), x, y, width, height));
    return {};
  }
  // An empty copy succeeds without a GL call. It comes after the recording branch, so a recording
  // still shows it.
  if (width == 0 || height == 0) return {};
  make_current();
  take_gl_error();
  const GLenum target = GL_TEXTURE_2D;
  glCopyImageSubData(source.gl_name(), target, 0, static_cast<GLint>(x), static_cast<GLint>(y), 0,
                     destination.gl_name(), target, 0, static_cast<GLint>(x), static_cast<GLint>(y), 0,
                     static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1);
  if (auto e = take_gl_error(); !e.empty()) return tl::unexpected("copy_texture: " + e);
  return {};
}

namespace {

// On success the caller owns the shader and must delete it; on failure it is deleted here and the
// error is the compiler's log. The source is passed with its length, since a string_view need not
// end in a null character.
[[nodiscard]] tl::expected<GLuint, std::string> compile(GLenum stage, std::string_view source) {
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
  // At least one byte is reserved, so that GL has room for the terminator even when the log is
  // empty. The resize below then cuts the string at that terminator.
  std::string log(static_cast<std::size_t>(std::max(log_length, 1)), '\0');
  glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
  glDeleteShader(shader);
  log.resize(std::strlen(log.c_str()));
  return tl::unexpected(log);
}

GLenum address_mode(AddressMode m) {
  switch (m) {
    case AddressMode::clamp_to_edge: return GL_CLAMP_TO_EDGE;
    case AddressMode::repeat: return GL_REPEAT;
    case AddressMode::mirror_repeat: return GL_MIRRORED_REPEAT;
  }
  return GL_CLAMP_TO_EDGE;
}

GLenum compare_function(CompareFunction f) {
  switch (f) {
    case CompareFunction::never: return GL_NEVER;
    case CompareFunction::less: return GL_LESS;
    case CompareFunction::equal: return GL_EQUAL;
    case CompareFunction::less_equal: return GL_LEQUAL;
    case CompareFunction::greater: return GL_GREATER;
    case CompareFunction::not_equal: return GL_NOTEQUAL;
    case CompareFunction::greater_equal: return GL_GEQUAL;
    case CompareFunction::always: return GL_ALWAYS;
  }
  return GL_ALWAYS;
}

}  // namespace

namespace {

// `integer` and `normalized` describe how a component reaches the shader. An integer input keeps
// its bits and needs an int or uint variable, while the others arrive as float.
struct AttributeLayout {
  GLint size;
  GLenum type;
  bool integer;
  bool normalized;
};

// uint8x4 and unorm8x4 hold the same bytes but read differently: a byte of 255 arrives as the
// integer 255 from the first and as 1.0 from the second.
AttributeLayout attribute_layout(VertexFormat f) {
  switch (f) {
    case VertexFormat::float32: return {1, GL_FLOAT, false, false};
    case VertexFormat::float32x2: return {2, GL_FLOAT, false, false};
    case VertexFormat::float32x3: return {3, GL_FLOAT, false, false};
    case VertexFormat::float32x4: return {4, GL_FLOAT, false, false};
    case VertexFormat::uint32: return {1, GL_UNSIGNED_INT, true, false};
    case VertexFormat::uint32x4: return {4, GL_UNSIGNED_INT, true, false};
    case VertexFormat::uint8x4: return {4, GL_UNSIGNED_BYTE, true, false};
    case VertexFormat::unorm8x4: return {4, GL_UNSIGNED_BYTE, false, true};
  }
  return {1, GL_FLOAT, false, false};
}

}  // namespace

// A shortcut for pipelines that need no more than shaders and a blend; the remaining fields keep
// PipelineDesc's defaults.
tl::expected<Pipeline, std::string> Device::create_pipeline(std::string_view label,
                                                            std::string_view vertex_glsl,
                                                            std::string_view fragment_glsl,
                                                            Blend blend) {
  PipelineDesc desc;
  desc.label = label;
  desc.vertex_glsl = vertex_glsl;
  desc.fragment_glsl = fragment_glsl;
  desc.blend = blend;
  return create_pipeline(desc);
}

// Compiles, links and describes the vertex input once, so that set_pipeline merely has to bind the
// result. Strides are kept in the state because GL wants them together with the buffer, and that
// is known only at draw time.
tl::expected<Pipeline, std::string> Device::create_pipeline(const PipelineDesc& d) {
  const std::string_view label = d.label;
  if (d.vertex_buffers.size() > 8) {
    return tl::unexpected(fmt::format("pipeline \"{}\": {} vertex buffers", label, d.vertex_buffers.size()));
  }
  Pipeline::State state{d.blend, d.colour_write, d.depth, d.cull, d.front_face, {}};
  for (const auto& b : d.vertex_buffers) state.strides.push_back(b.stride);
  if (recording_) {
    // Shaders are compiled by a GL device only; the recording keeps the pipeline's name.
    recording_->add(fmt::format("create_pipeline \"{}\"", label));
    Pipeline p(nullptr, recording_->next_name(), 0, std::string(label), d.blend);
    p.state_ = std::move(state);
    return p;
  }
  make_current();
  auto vs = compile(GL_VERTEX_SHADER, d.vertex_glsl);
  if (!vs) return tl::unexpected(fmt::format("pipeline \"{}\": vertex stage: {}", label, vs.error()));
  auto fs = compile(GL_FRAGMENT_SHADER, d.fragment_glsl);
  if (!fs) {
    // The vertex shader isn't owned by an object yet, so it has to be deleted by hand on this
    // path.
    glDeleteShader(*vs);
    return tl::unexpected(fmt::format("pipeline \"{}\": fragment stage: {}", label, fs.error()));
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  glLinkProgram(program);
  // GL only marks an attached shader for deletion and frees it along with the program, so deleting
  // here is right whether or not the link succeeded.
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLuint vao = 0;
  glCreateVertexArrays(1, &vao);
  // From here on the pipeline owns program and vertex array, and the link failure below releases
  // both by returning.
  Pipeline p(ctx_, program, vao, std::string(label), d.blend);
  p.state_ = std::move(state);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log(4096, '\0');
    glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return tl::unexpected(fmt::format("pipeline \"{}\": link: {}", label, log));
  }
  for (std::size_t slot = 0; slot < d.vertex_buffers.size(); ++slot) {
    const auto& b = d.vertex_buffers[slot];
    const auto binding = static_cast<GLuint>(slot);
    // A divisor of 1 moves to the next element once per instance; 0 does so once per vertex.
    glVertexArrayBindingDivisor(vao, binding, b.step == VertexStep::instance ? 1 : 0);
    for (const VertexAttribute& a : b.attributes) {
      const AttributeLayout l = attribute_layout(a.format);
      glEnableVertexArrayAttrib(vao, a.location);
      if (l.integer) {
        glVertexArrayAttribIFormat(vao, a.location, l.size, l.type, a.offset);
      } else {
        glVertexArrayAttribFormat(vao, a.location, l.size, l.type, l.normalized ? GL_TRUE : GL_FALSE,
                                  a.offset);
      }
      // Ties the attribute to the slot and not to a buffer, which leaves the pass free to supply a
      // different buffer for each draw.
      glVertexArrayAttribBinding(vao, a.location, binding);
    }
  }
  if (!label.empty()) {
    glObjectLabel(GL_PROGRAM, program, static_cast<GLsizei>(label.size()), label.data());
  }
  return p;
}

tl::expected<Buffer, std::string> Device::create_buffer(const BufferDesc& d) {
  constexpr std::uint32_t known = buffer_usage::uniform | buffer_usage::storage |
                                  buffer_usage::copy_dst | buffer_usage::vertex |
                                  buffer_usage::index;
  if (d.size == 0 || d.size > limits_.max_buffer_size) {
    return tl::unexpected(fmt::format("buffer \"{}\": size {} outside 1..{}", d.label, d.size,
                                      limits_.max_buffer_size));
  }
  // Unknown bits are refused and not ignored, so a new usage flag has to be added to `known` as
  // well.
  if (d.usage == 0 || (d.usage & ~known) != 0) {
    return tl::unexpected(fmt::format("buffer \"{}\": usage {:#x}", d.label, d.usage));
  }
  if (recording_) {
    recording_->add(fmt::format("create_buffer \"{}\" {} usage {}", d.label, d.size, d.usage));
    return Buffer(nullptr, recording_->next_name(), d.size, d.usage, std::string(d.label));
  }
  make_current();
  take_gl_error();
  GLuint name = 0;
  glCreateBuffers(1, &name);
  Buffer b(ctx_, name, d.size, d.usage, std::string(d.label));
  // Storage is immutable and starts with undefined contents. GL allows later writes by
  // glNamedBufferSubData only with the dynamic storage bit, hence the copy_dst check in
  // write_buffer. A buffer without that usage can't be filled from here.
  glNamedBufferStorage(name, static_cast<GLsizeiptr>(d.size), nullptr,
                       (d.usage & buffer_usage::copy_dst) ? GL_DYNAMIC_STORAGE_BIT : 0);
  if (!d.label.empty()) glObjectLabel(GL_BUFFER, name, static_cast<GLsizei>(d.label.size()), d.label.data());
  if (auto e = take_gl_error(); !e.empty()) {
    return tl::unexpected(fmt::format("buffer \"{}\": {}", d.label, e));
  }
  return b;
}

tl::expected<void, std::string> Device::write_buffer(const Buffer& buffer, std::uint64_t offset,
                                                     std::span<const std::uint8_t> bytes) {
  if (!(buffer.usage() & buffer_usage::copy_dst)) {
    return tl::unexpected(fmt::format("write_buffer \"{}\": not a copy destination", buffer.label()));
  }
  // The offset is checked first so that the subtraction can't wrap round, and no sum is formed
  // that could overflow. For 100 bytes at offset 90 there is room for 10, so a write of 20 fails.
  // An offset equal to the size is accepted for an empty write.
  if (offset > buffer.size() || bytes.size() > buffer.size() - offset) {
    return tl::unexpected(fmt::format("write_buffer \"{}\": {} bytes at {} do not fit {}",
                                      buffer.label(), bytes.size(), offset, buffer.size()));
  }
  if (recording_) {
    recording_->add(fmt::format("write_buffer \"{}\" at {} bytes {}", buffer.label(), offset, bytes.size()));
    return {};
  }
  if (bytes.empty()) return {};
  make_current();
  take_gl_error();
  glNamedBufferSubData(buffer.gl_name(), static_cast<GLintptr>(offset),
                       static_cast<GLsizeiptr>(bytes.size()), bytes.data());
  if (auto e = take_gl_error(); !e.empty()) return tl::unexpected("write_buffer: " + e);
  return {};
}

// Anisotropy above 1 is accepted only if all three filters are linear. When the device was made
// without the anisotropic_filtering feature, a valid value is quietly left unused and the sampler
// still works, just with less sharpness at steep angles.
tl::expected<Sampler, std::string> Device::create_sampler(const SamplerDesc& d) {
  if (d.anisotropy < 1 || d.anisotropy > 16 ||
      (d.anisotropy > 1 && (d.mag_filter != FilterMode::linear || d.min_filter != FilterMode::linear ||
                            d.mipmap_filter != FilterMode::linear))) {
    return tl::unexpected(fmt::format("sampler \"{}\": anisotropy {}", d.label, d.anisotropy));
  }
  // Written as negated comparisons so that a NaN level is refused too; the plain opposite tests
  // would let it through.
  if (!(d.lod_min >= 0.0f) || !(d.lod_max >= d.lod_min)) {
    return tl::unexpected(fmt::format("sampler \"{}\": level range {}..{}", d.label, d.lod_min, d.lod_max));
  }
  if (recording_) {
    recording_->add(fmt::format("create_sampler \"{}\"", d.label));
    return Sampler(nullptr, recording_->next_name(), std::string(d.label));
  }
  make_current();
  take_gl_error();
  GLuint name = 0;
  glCreateSamplers(1, &name);
  Sampler s(ctx_, name, std::string(d.label));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, static_cast<GLint>(address_mode(d.address_u)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, static_cast<GLint>(address_mode(d.address_v)));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, static_cast<GLint>(address_mode(d.address_w)));
  const bool lin_min = d.min_filter == FilterMode::linear;
  const bool lin_mip = d.mipmap_filter == FilterMode::linear;
  // GL packs the filter within a level and the filter between levels into one value. Linear inside
  // with nearest between gives GL_LINEAR_MIPMAP_NEAREST.
  const GLenum min = lin_min ? (lin_mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                             : (lin_mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER,
                      d.mag_filter == FilterMode::linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, d.lod_min);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, d.lod_max);
  if (d.anisotropy > 1 && features_.contains(Feature::anisotropic_filtering)) {
    glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(d.anisotropy));
  }
  // Makes the shader receive the stored sRGB values unconverted; it has no effect on textures in
  // other formats.
  if (!d.srgb_decode) glSamplerParameteri(name, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
  if (d.compare) {
    // Lookups through such a sampler return the outcome of comparing a reference with the stored
    // depth, so the shader must use a shadow sampler type.
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(compare_function(*d.compare)));
  }
  if (!d.label.empty()) glObjectLabel(GL_SAMPLER, name, static_cast<GLsizei>(d.label.size()), d.label.data());
  if (auto e = take_gl_error(); !e.empty()) {
    return tl::unexpected(fmt::format("sampler \"{}\": {}", d.label, e));
  }
  return s;
}

// Checks the entries and copies the GL names into slots, so the group holds no pointers to the
// objects. It doesn't keep them alive either: buffers, textures and samplers must outlive the use
// of the group. No GL call is made, which lets the same code serve recordings.
tl::expected<BindGroup, std::string> Device::create_bind_group(std::string_view label,
                                                               std::span<const BindGroupEntry> entries) {
  std::vector<BindGroup::Slot> slots;
  std::uint32_t used = 0;
  const auto fail = [&](std::uint32_t binding, std::string_view why) {
    return tl::unexpected(fmt::format("bind group \"{}\": binding {}: {}", label, binding, why));
  };
  for (const BindGroupEntry& e : entries) {
    if (e.binding >= kBindingsPerGroup) return fail(e.binding, "out of range");
    // One bit per binding finds duplicates. The range check above has to come first, since
    // shifting a 32-bit value by 32 or more is undefined.
    if (used & (1u << e.binding)) return fail(e.binding, "given twice");
    used |= 1u << e.binding;
    if (e.kind == BindGroupEntry::Kind::sampled_texture) {
      if (!e.texture || !e.sampler) return fail(e.binding, "no texture or sampler");
      const GLenum target = e.texture->dimension() == TextureDimension::d2 ? GL_TEXTURE_2D
                                                                            : GL_TEXTURE_2D_ARRAY;
      slots.push_back({e.kind, e.binding, e.texture->gl_name(), e.sampler->gl_name(), target, 0, 0});
      continue;
    }
    if (!e.buffer) return fail(e.binding, "no buffer");
    const bool uniform = e.kind == BindGroupEntry::Kind::uniform_buffer;
    if (!(e.buffer->usage() & (uniform ? buffer_usage::uniform : buffer_usage::storage))) {
      return fail(e.binding, uniform ? "not a uniform buffer" : "not a storage buffer");
    }
    if (e.offset >= e.buffer->size()) return fail(e.binding, "offset beyond the buffer");
    // For a buffer of 1024 bytes with offset 256, a size of 0 becomes 768. The offset was checked
    // to lie inside the buffer, so the subtraction can't wrap.
    const std::uint64_t size = e.size == 0 ? e.buffer->size() - e.offset : e.size;
    if (size > e.buffer->size() - e.offset) return fail(e.binding, "range beyond the buffer");
    const std::uint64_t align = uniform ? limits_.min_uniform_buffer_offset_alignment
                                        : limits_.min_storage_buffer_offset_alignment;
    // The alignment comes from the limits the device was requested with; zero means no rule and
    // also avoids a division by zero.
    if (align != 0 && e.offset % align != 0) return fail(e.binding, "offset not aligned");
    const std::uint64_t max = uniform ? limits_.max_uniform_buffer_binding_size
                                      : limits_.max_storage_buffer_binding_size;
    if (size > max) return fail(e.binding, "range larger than a binding may be");
    slots.push_back({e.kind, e.binding, e.buffer->gl_name(), 0, 0, e.offset, size});
  }
  if (recording_) recording_->add(fmt::format("create_bind_group \"{}\" entries {}", label, slots.size()));
  return BindGroup(std::string(label), std::move(slots));
}

// Validates the targets, finds or builds a framebuffer for them, then resets the state and clears.
// Without a clear value the old contents are kept. The returned object is the open pass, and its
// destructor ends it.
tl::expected<RenderPass, std::string> Device::begin_render_pass(const Texture& target,
                                                                std::optional<ClearColor> clear,
                                                                std::string_view label,
                                                                std::optional<DepthAttachment> depth,
                                                                std::uint32_t layer) {
  if (target.format() == TextureFormat::depth24_plus_stencil8) {
    return tl::unexpected(std::string("render pass: a depth texture is not a colour target"));
  }
  if (layer >= target.layers()) {
    return tl::unexpected(fmt::format("render pass: layer {} of a target of {}", layer, target.layers()));
  }
  // Depth must have exactly the colour target's size. Its layer count isn't part of the check.
  if (depth && (!depth->texture || depth->texture->format() != TextureFormat::depth24_plus_stencil8 ||
                depth->texture->width() != target.width() ||
                depth->texture->height() != target.height())) {
    return tl::unexpected(std::string("render pass: the depth target does not match the colour target"));
  }
  if (recording_) {
    std::string line = fmt::format("begin_pass \"{}\" target \"{}\" {}", label, target.label(),
                                   clear ? "clear" : "load");
    if (target.dimension() == TextureDimension::d2_array) line += fmt::format(" layer {}", layer);
    if (depth) {
      line += fmt::format(" depth \"{}\" {}", depth->texture->label(),
                          depth->read_only ? "read-only" : depth->clear_depth ? "clear" : "load");
    }
    recording_->add(std::move(line));
    return RenderPass(nullptr, 0, recording_);
  }
  make_current();
  const GLuint depth_name = depth ? depth->texture->gl_name() : 0;
  // Framebuffers are looked up by colour, layer and depth, so drawing into the same targets frame
  // after frame builds and checks the framebuffer once.
  GLuint fb = ctx_->framebuffer(target.gl_name(), layer, depth_name);
  if (fb == 0) {
    glCreateFramebuffers(1, &fb);
    if (target.dimension() == TextureDimension::d2_array) {
      glNamedFramebufferTextureLayer(fb, GL_COLOR_ATTACHMENT0, target.gl_name(), 0, static_cast<GLint>(layer));
    } else {
      glNamedFramebufferTexture(fb, GL_COLOR_ATTACHMENT0, target.gl_name(), 0);
    }
    if (depth) glNamedFramebufferTexture(fb, GL_DEPTH_STENCIL_ATTACHMENT, depth_name, 0);
    // An incomplete framebuffer is deleted here and not stored, so the cache holds complete ones
    // only.
    if (glCheckNamedFramebufferStatus(fb, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      glDeleteFramebuffers(1, &fb);
      return tl::unexpected(std::string("render pass: the target cannot be drawn to"));
    }
    ctx_->keep_framebuffer(target.gl_name(), layer, depth_name, fb);
  }
  RenderPass pass(ctx_, fb, nullptr);
  pass.depth_read_only_ = depth && depth->read_only;
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  // Must come before the clears: they obey the scissor and the write masks, and a leftover mask
  // would make them clear only part of the target.
  reset_draw_state();
  glViewport(0, 0, static_cast<GLsizei>(target.width()), static_cast<GLsizei>(target.height()));
  glDepthRangef(0.0f, 1.0f);
  if (clear) glClearNamedFramebufferfv(fb, GL_COLOR, 0, clear->data());
  // Read-only depth wins over a requested clear. When depth is cleared, stencil is set to 0 along
  // with it.
  if (depth && depth->clear_depth && !depth->read_only) {
    glClearNamedFramebufferfi(fb, GL_DEPTH_STENCIL, 0, *depth->clear_depth, 0);
  }
  return pass;
}

// ---- Targets and read-back --------------------------------------------------------------------

tl::expected<Texture, std::string> render_target(Device& device, std::string_view label,
                                                 std::uint32_t width, std::uint32_t height,
                                                 TextureFormat format) {
  // One layer and one level, which suits something drawn to and then sampled or read back at full
  // size.
  return device.create_texture(TextureDesc{label, width, height, 1, 1, format, TextureDimension::d2});
}

namespace {

// A GL buffer that is deleted with its scope.
struct ScopedBuffer {
  // Deletes in whatever context is current when the scope ends, so it must not outlive a switch of
  // context.
  GLuint name = 0;
  ~ScopedBuffer() {
    if (name != 0) glDeleteBuffers(1, &name);
  }
};

// Frees the fence on every return from read_rgba, including the timeout.
struct ScopedSync {
  GLsync sync = nullptr;
  ~ScopedSync() {
    if (sync) glDeleteSync(sync);
  }
};

}  // namespace

// Copies the top-left part of level 0, layer 0 into a buffer, waits for the GPU and returns rows
// without padding, top row first. It blocks the caller, so it suits captures better than work done
// each frame. The rg11b10 format passes the checks too, and its texels come back as packed 32-bit
// values, not as four channels.
tl::expected<std::vector<std::uint8_t>, std::string> read_rgba(Device& device,
                                                               const Texture& texture,
                                                               std::uint32_t width,
                                                               std::uint32_t height) {
  if (device.recording()) {
    return tl::unexpected(std::string("read-back: a recording device has no pixels"));
  }
  device.make_current();
  const ClientLayout cl = client_layout(texture.format());
  if (cl.bytes != 4 || texture.format() == TextureFormat::depth24_plus_stencil8 ||
      texture.format() == TextureFormat::r32_float) {
    return tl::unexpected(std::string("read-back: only four-byte colour formats can be read"));
  }
  if (width == 0 || height == 0 || width > texture.width() || height > texture.height()) {
    return tl::unexpected(fmt::format("read-back: {} x {} does not fit the {} x {} texture", width,
                                      height, texture.width(), texture.height()));
  }
  const auto padded = padded_row_bytes(width);
  // A row size that padded_row_bytes can't give becomes the largest 64-bit value, so one
  // comparison catches both that case and a total above 32 bits. The later uses of *padded depend
  // on this check.
  const std::uint64_t total = padded ? std::uint64_t{*padded} * height : UINT64_MAX;
  if (total > UINT32_MAX) return tl::unexpected(std::string("read-back: the picture is too large"));
  const std::uint32_t unpadded = width * 4;

  take_gl_error();
  ScopedBuffer buffer;
  glCreateBuffers(1, &buffer.name);
  glObjectLabel(GL_BUFFER, buffer.name, -1, "readback");
  glNamedBufferStorage(buffer.name, static_cast<GLsizeiptr>(total), nullptr, GL_MAP_READ_BIT);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer.name);
  // GL counts the row length in texels, hence the division by four. It is set back to 0 below
  // because it is context-wide and would distort later reads.
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(*padded / 4));
  glGetTextureSubImage(texture.gl_name(), 0, 0, 0, 0, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), 1, cl.format, cl.type,
                       static_cast<GLsizei>(total), nullptr);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // The fence is signalled once the copy queued before it is complete. Mapping the buffer earlier
  // could stall with no time limit.
  ScopedSync done{glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)};
  if (auto e = take_gl_error(); !e.empty()) return tl::unexpected("read-back: copy failed: " + e);
  // Wait in steps of one second; a GPU that never finishes is reported, not waited on forever.
  GLenum waited = GL_TIMEOUT_EXPIRED;
  for (int second = 0; second < 60 && waited == GL_TIMEOUT_EXPIRED; ++second) {
    // The flush bit makes sure the fence itself is sent to the GPU; without it the wait might
    // never end. Sixty rounds of one second give the limit, and a failed wait leaves the loop at
    // once.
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
  // Rows appended to reserved room, so the picture's bytes are written once, not zeroed first.
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t{unpadded} * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    // Source rows lie *padded bytes apart but only the first width * 4 bytes of each are kept: for
    // width 3, 12 bytes are taken from the start of each row.
    const std::uint8_t* first = mapped + std::size_t{row} * *padded;
    out.insert(out.end(), first, first + unpadded);
  }
  glUnmapNamedBuffer(buffer.name);
  if (is_bgra8(texture.format())) {
    // BGRA textures were fetched in B, G, R, A order, so swapping bytes 0 and 2 of each texel
    // gives the R, G, B, A order the caller expects.
    for (std::size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 2]);
  }
  return out;
}

}  // namespace bv_render::gpu
