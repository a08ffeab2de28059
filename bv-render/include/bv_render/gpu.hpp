// The GPU layer: device set-up, textures, buffers, pipelines and read-back over OpenGL 4.5 core.
//
// The vocabulary is that of a modern explicit API (instance, adapter, device, queue, texture,
// buffer, pipeline, render pass); underneath, every object is a GL name owned by one context.
// Objects keep their context alive, so they may outlive the Device value that made them.
//
// One orientation rule holds for the whole project: texel row 0 is the top of a picture.
// Uploaded images are given rows top to bottom, render targets hold clip-space y = +1 in row 0
// (the device sets an upper-left clip origin with depth 0..1), and `read_rgba` returns row 0
// first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/math.hpp"

namespace bv_render::gpu {

// ---- Adapters, features and limits (no GL needed) -------------------------------------------

enum class DeviceType : std::uint8_t { discrete, integrated, virtual_gpu, other, cpu };

// Whether the driver of this renderer name and GL version string filters anisotropically at a
// bounded cost. Mesa's llvmpipe before 25.1 does not: it reads every texel in the bounding box of
// a pixel's footprint, without the sampler's anisotropy limit, so a thin footprint (ground seen at
// a grazing angle) costs thousands of reads per sample and a frame seconds to minutes. An
// llvmpipe whose Mesa version cannot be read counts as such.
bool bounded_anisotropy(std::string_view renderer, std::string_view version) noexcept;

// Lower is better: discrete 0, integrated 1, virtual 2, other 3, software 4.
std::uint32_t adapter_rank(DeviceType type) noexcept;
std::string_view device_type_name(DeviceType type) noexcept;

enum class Feature : std::uint32_t {
  timestamp_query = 1u << 0,
  timestamp_query_inside_encoders = 1u << 1,
  rg11b10_renderable = 1u << 2,
  // Samplers with an anisotropy above 1 filter anisotropically; without it they filter without.
  anisotropic_filtering = 1u << 3,
};

class Features {
 public:
  constexpr Features() = default;
  constexpr Features(Feature f) : bits_(static_cast<std::uint32_t>(f)) {}  // NOLINT: a set of one
  constexpr bool contains(Feature f) const noexcept {
    return (bits_ & static_cast<std::uint32_t>(f)) != 0;
  }
  constexpr bool empty() const noexcept { return bits_ == 0; }
  friend constexpr Features operator|(Features a, Features b) { return from_bits(a.bits_ | b.bits_); }
  friend constexpr Features operator&(Features a, Features b) { return from_bits(a.bits_ & b.bits_); }
  friend constexpr bool operator==(Features, Features) = default;

 private:
  static constexpr Features from_bits(std::uint32_t b) {
    Features f;
    f.bits_ = b;
    return f;
  }
  std::uint32_t bits_ = 0;
};

struct Limits {
  std::uint32_t max_texture_dimension_1d = 0;
  std::uint32_t max_texture_dimension_2d = 0;
  std::uint32_t max_texture_dimension_3d = 0;
  std::uint32_t max_texture_array_layers = 0;
  std::uint32_t max_bind_groups = 0;
  std::uint32_t max_bindings_per_bind_group = 0;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 0;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 0;
  std::uint32_t max_sampled_textures_per_shader_stage = 0;
  std::uint32_t max_samplers_per_shader_stage = 0;
  std::uint32_t max_storage_buffers_per_shader_stage = 0;
  std::uint32_t max_storage_textures_per_shader_stage = 0;
  std::uint32_t max_uniform_buffers_per_shader_stage = 0;
  std::uint64_t max_uniform_buffer_binding_size = 0;
  std::uint64_t max_storage_buffer_binding_size = 0;
  std::uint32_t max_vertex_buffers = 0;
  std::uint64_t max_buffer_size = 0;
  std::uint32_t max_vertex_attributes = 0;
  std::uint32_t max_vertex_buffer_array_stride = 0;
  std::uint32_t min_uniform_buffer_offset_alignment = 0;
  std::uint32_t min_storage_buffer_offset_alignment = 0;
  std::uint32_t max_inter_stage_shader_components = 0;
  std::uint32_t max_color_attachments = 0;
  std::uint32_t max_color_attachment_bytes_per_sample = 0;
  std::uint32_t max_compute_workgroup_storage_size = 0;
  std::uint32_t max_compute_invocations_per_workgroup = 0;
  std::uint32_t max_compute_workgroup_size_x = 0;
  std::uint32_t max_compute_workgroup_size_y = 0;
  std::uint32_t max_compute_workgroup_size_z = 0;
  std::uint32_t max_compute_workgroups_per_dimension = 0;
  std::uint32_t min_subgroup_size = 0;
  std::uint32_t max_subgroup_size = 0;
  std::uint32_t max_push_constant_size = 0;
  std::uint32_t max_non_sampler_bindings = 0;

  // The set the renderer is written against.
  static Limits defaults() noexcept;
  // Whether these limits are at least as good as `wanted` in every entry: as high for the
  // maximums, as low for the minimums (alignments and the smallest subgroup size).
  bool meets(const Limits& wanted) const noexcept;
  friend bool operator==(const Limits&, const Limits&) = default;
};

// All or nothing: the default set when the adapter meets every entry of it, otherwise the
// adapter's own limits unchanged (never a mix).
Limits device_limits(const Limits& adapter) noexcept;

struct AdapterInfo {
  std::string name;
  std::string backend;
  DeviceType type = DeviceType::other;
};

// "{name} ({backend}, {device type})".
std::string describe(const AdapterInfo& info);

class Device;
class Surface;

// One GPU the instance can open.
class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual const AdapterInfo& info() const = 0;
  virtual Limits limits() const = 0;
  virtual Features features() const = 0;
  virtual bool can_present(const Surface& surface) const = 0;
  // Opens the device with exactly these features and limits, or says why not.
  [[nodiscard]] virtual tl::expected<std::unique_ptr<Device>, std::string> request_device(Features features,
                                                                            const Limits& limits) = 0;
};

// Where adapters come from: the EGL instance, or a fake list in tests.
class AdapterSource {
 public:
  virtual ~AdapterSource() = default;
  // The source's own pick, or none. `force_fallback` asks for its software adapter.
  virtual std::unique_ptr<Adapter> request_adapter(bool force_fallback, const Surface* surface) = 0;
  virtual std::vector<std::unique_ptr<Adapter>> enumerate_adapters() = 0;
};

// A window's drawing surface (`WindowSurface` in surface.hpp); offscreen use passes none.
class Surface {
 public:
  virtual ~Surface() = default;
};

// The environment variable that limits the EGL platforms the instance tries.
inline constexpr std::string_view kBackendVariable = "BV_GPU_BACKEND";
// The environment variable that asks for GL debug contexts with their messages on stderr.
inline constexpr std::string_view kDebugVariable = "BV_GPU_DEBUG";

// Adapter choice: the source's own pick; else the best-ranked enumerated adapter that can
// present to the surface (the earliest among equals); else the forced software adapter; else
// an error text listing every enumerated adapter.
[[nodiscard]] tl::expected<std::unique_ptr<Adapter>, std::string> choose_adapter(AdapterSource& source,
                                                                   const Surface* surface);

// ---- The GL device ----------------------------------------------------------------------------

enum class TextureFormat : std::uint8_t {
  rgba8_unorm,
  rgba8_unorm_srgb,
  bgra8_unorm,
  bgra8_unorm_srgb,
  rg11b10_ufloat,
  rgba16_float,
  r8_unorm,
  r32_float,
  depth24_plus_stencil8,
};

bool is_srgb(TextureFormat format) noexcept;
bool is_bgra8(TextureFormat format) noexcept;

class Context;  // one GL context; internal

enum class TextureDimension : std::uint8_t { d2, d2_array };

// A 2-D texture or 2-D texture array. Owns its GL name and keeps its context alive.
class Texture {
 public:
  Texture(Texture&&) noexcept;
  Texture& operator=(Texture&&) noexcept;
  ~Texture();

  std::uint32_t gl_name() const noexcept { return name_; }
  std::uint32_t width() const noexcept { return width_; }
  std::uint32_t height() const noexcept { return height_; }
  std::uint32_t layers() const noexcept { return layers_; }
  std::uint32_t mip_levels() const noexcept { return levels_; }
  TextureFormat format() const noexcept { return format_; }
  TextureDimension dimension() const noexcept { return dimension_; }
  const std::string& label() const noexcept { return label_; }

 private:
  friend class Device;
  Texture(std::shared_ptr<Context> ctx, std::uint32_t name, std::uint32_t width,
          std::uint32_t height, std::uint32_t layers, std::uint32_t levels, TextureFormat format,
          TextureDimension dimension, std::string label);
  std::shared_ptr<Context> ctx_;
  std::uint32_t name_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t layers_ = 0;
  std::uint32_t levels_ = 0;
  TextureFormat format_ = TextureFormat::rgba8_unorm;
  TextureDimension dimension_ = TextureDimension::d2;
  std::string label_;
};

struct TextureDesc {
  std::string_view label;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t layers = 1;
  std::uint32_t mip_levels = 1;
  TextureFormat format = TextureFormat::rgba8_unorm;
  // Plain 2-D needs layers == 1.
  TextureDimension dimension = TextureDimension::d2;
};

class Recording;

// How a pipeline's colour output meets the target: written as it is, or blended over it with
// straight (source alpha, 1 - source alpha) or premultiplied (1, 1 - source alpha) colour, or
// added with straight alpha (source alpha, 1); in these the alpha channel blends as
// (1, 1 - source alpha). Two blends keep the target's alpha: `darken` scales the target's colour
// by 1 - source alpha (source colour unused), `add` adds source and target colour.
enum class Blend : std::uint8_t { replace, alpha_over, premultiplied_over, additive, darken, add };

// Vertex inputs: buffer slot i of a pipeline reads records of `stride` bytes per vertex or per
// instance; each attribute reaches the vertex stage at its location.
enum class VertexFormat : std::uint8_t {
  float32, float32x2, float32x3, float32x4, uint32, uint32x4, uint8x4, unorm8x4
};
enum class VertexStep : std::uint8_t { vertex, instance };
struct VertexAttribute {
  std::uint32_t location = 0;
  std::uint32_t offset = 0;
  VertexFormat format = VertexFormat::float32;
};
struct VertexBufferLayout {
  std::uint32_t stride = 0;
  VertexStep step = VertexStep::vertex;
  std::vector<VertexAttribute> attributes;
};

// Which triangles are culled, and which winding is the front: counter-clockwise or clockwise as
// seen in clip space (x right, y up).
enum class CullMode : std::uint8_t { none, front, back };
enum class FrontFace : std::uint8_t { ccw, cw };

enum class CompareFunction : std::uint8_t {
  never, less, equal, less_equal, greater, not_equal, greater_equal, always
};

struct DepthState {
  CompareFunction compare = CompareFunction::less;
  bool write = true;
};

// Everything a pipeline fixes. Without vertex buffers, vertex stages make or fetch their
// vertices by index. Without a depth state the pipeline neither tests nor writes depth.
struct PipelineDesc {
  std::string_view label;
  std::string_view vertex_glsl;
  std::string_view fragment_glsl;
  std::vector<VertexBufferLayout> vertex_buffers;
  Blend blend = Blend::replace;
  bool colour_write = true;  // false: no channel is written
  std::optional<DepthState> depth;
  CullMode cull = CullMode::none;
  FrontFace front_face = FrontFace::ccw;
};

// A program made of a vertex and a fragment stage (GLSL 4.50) and its fixed state.
class Pipeline {
 public:
  Pipeline(Pipeline&&) noexcept;
  Pipeline& operator=(Pipeline&&) noexcept;
  ~Pipeline();
  std::uint32_t gl_program() const noexcept { return program_; }
  const std::string& label() const noexcept { return label_; }
  Blend blend() const noexcept { return blend_; }

  // The state a render pass sets with the program.
  struct State {
    Blend blend = Blend::replace;
    bool colour_write = true;
    std::optional<DepthState> depth;
    CullMode cull = CullMode::none;
    FrontFace front_face = FrontFace::ccw;
    std::vector<std::uint32_t> strides;  // per vertex buffer slot
  };
  const State& state() const noexcept { return state_; }

 private:
  friend class Device;
  friend class RenderPass;
  Pipeline(std::shared_ptr<Context> ctx, std::uint32_t program, std::uint32_t vertex_array,
           std::string label, Blend blend);
  std::shared_ptr<Context> ctx_;
  std::uint32_t program_ = 0;
  std::uint32_t vertex_array_ = 0;
  std::string label_;
  Blend blend_ = Blend::replace;
  State state_;
};

// ---- Buffers, samplers, bind groups ------------------------------------------------------------

namespace buffer_usage {
inline constexpr std::uint32_t uniform = 1u << 0;
inline constexpr std::uint32_t storage = 1u << 1;
inline constexpr std::uint32_t copy_dst = 1u << 2;  // written with Device::write_buffer
inline constexpr std::uint32_t vertex = 1u << 3;
inline constexpr std::uint32_t index = 1u << 4;     // 32-bit indices
}  // namespace buffer_usage

struct BufferDesc {
  std::string_view label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;  // buffer_usage bits
};

class Buffer {
 public:
  Buffer(Buffer&&) noexcept;
  Buffer& operator=(Buffer&&) noexcept;
  ~Buffer();
  std::uint32_t gl_name() const noexcept { return name_; }
  std::uint64_t size() const noexcept { return size_; }
  std::uint32_t usage() const noexcept { return usage_; }
  const std::string& label() const noexcept { return label_; }

 private:
  friend class Device;
  Buffer(std::shared_ptr<Context> ctx, std::uint32_t name, std::uint64_t size, std::uint32_t usage,
         std::string label);
  std::shared_ptr<Context> ctx_;
  std::uint32_t name_ = 0;
  std::uint64_t size_ = 0;
  std::uint32_t usage_ = 0;
  std::string label_;
};

enum class AddressMode : std::uint8_t { clamp_to_edge, repeat, mirror_repeat };
enum class FilterMode : std::uint8_t { nearest, linear };
struct SamplerDesc {
  std::string_view label;
  AddressMode address_u = AddressMode::clamp_to_edge;
  AddressMode address_v = AddressMode::clamp_to_edge;
  AddressMode address_w = AddressMode::clamp_to_edge;
  FilterMode mag_filter = FilterMode::nearest;
  FilterMode min_filter = FilterMode::nearest;
  FilterMode mipmap_filter = FilterMode::nearest;
  float lod_min = 0.0f;
  float lod_max = 32.0f;
  std::optional<CompareFunction> compare;  // depth comparison for shadow lookups
  std::uint16_t anisotropy = 1;            // 1..16; above 1 needs linear filters
  bool srgb_decode = true;                 // false: sRGB textures read as their stored bytes
};

class Sampler {
 public:
  Sampler(Sampler&&) noexcept;
  Sampler& operator=(Sampler&&) noexcept;
  ~Sampler();
  std::uint32_t gl_name() const noexcept { return name_; }
  const std::string& label() const noexcept { return label_; }

 private:
  friend class Device;
  Sampler(std::shared_ptr<Context> ctx, std::uint32_t name, std::string label);
  std::shared_ptr<Context> ctx_;
  std::uint32_t name_ = 0;
  std::string label_;
};

// Binding b of the group set at index g reaches the shaders at GL binding point
// g x kBindingsPerGroup + b: uniform and storage blocks at that block binding, a sampled
// texture at that texture unit together with its sampler.
inline constexpr std::uint32_t kBindingsPerGroup = 16;
inline constexpr std::uint32_t kMaxBindGroups = 4;

struct BindGroupEntry {
  enum class Kind : std::uint8_t { uniform_buffer, storage_buffer, sampled_texture };
  std::uint32_t binding = 0;
  Kind kind = Kind::uniform_buffer;
  const Buffer* buffer = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // 0: the rest of the buffer
  const Texture* texture = nullptr;
  const Sampler* sampler = nullptr;

  static BindGroupEntry uniform(std::uint32_t binding, const Buffer& buffer,
                                std::uint64_t offset = 0, std::uint64_t size = 0);
  static BindGroupEntry storage(std::uint32_t binding, const Buffer& buffer,
                                std::uint64_t offset = 0, std::uint64_t size = 0);
  static BindGroupEntry sampled(std::uint32_t binding, const Texture& texture,
                                const Sampler& sampler);
};

// The resources of one group, checked when it is made. It names them and does not own them:
// they must outlive the group.
class BindGroup {
 public:
  struct Slot {
    BindGroupEntry::Kind kind;
    std::uint32_t binding;
    std::uint32_t name;  // buffer or texture
    std::uint32_t sampler;
    std::uint32_t texture_target;
    std::uint64_t offset;
    std::uint64_t size;
  };
  const std::string& label() const noexcept { return label_; }
  const std::vector<Slot>& slots() const noexcept { return slots_; }

 private:
  friend class Device;
  BindGroup(std::string label, std::vector<Slot> slots)
      : label_(std::move(label)), slots_(std::move(slots)) {}
  std::string label_;
  std::vector<Slot> slots_;
};

using ClearColor = std::array<float, 4>;

// The depth-stencil target of a pass: cleared (depth to the value, stencil to 0) or loaded, and
// read-only when the pass only tests against it.
struct DepthAttachment {
  const Texture* texture = nullptr;
  std::optional<float> clear_depth;
  bool read_only = false;
};

// Drawing into one colour target. The target is cleared at the start when a clear colour is
// given, otherwise its contents are kept; draws run until the pass is destroyed, which puts the
// blend and scissor state back.
class RenderPass {
 public:
  RenderPass(RenderPass&&) noexcept;
  RenderPass& operator=(RenderPass&&) = delete;
  ~RenderPass();
  void set_pipeline(const Pipeline& pipeline);
  // Index below kMaxBindGroups; others are ignored.
  void set_bind_group(std::uint32_t index, const BindGroup& group);
  // Draws only inside the rectangle (target pixels, row 0 at the top) from now on.
  void set_scissor(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  // Maps clip space onto the rectangle (target pixels, row 0 at the top), depth 0..1.
  void set_viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  // Buffers stay bound across pipeline changes until replaced.
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer);
  void set_index_buffer(const Buffer& buffer);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1,
            std::uint32_t first_vertex = 0);
  // Indices first_index..first_index + index_count of the index buffer, instances
  // first_instance..first_instance + instance_count.
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                    std::uint32_t first_index, std::uint32_t first_instance = 0);

 private:
  friend class Device;
  RenderPass(std::shared_ptr<Context> ctx, std::uint32_t framebuffer,
             std::shared_ptr<Recording> recording);
  void bind_vertex_input();
  std::shared_ptr<Context> ctx_;
  std::uint32_t framebuffer_ = 0;
  std::shared_ptr<Recording> recording_;
  bool open_ = false;
  bool depth_read_only_ = false;
  const Pipeline* pipeline_ = nullptr;
  std::array<std::uint32_t, 8> vertex_buffers_{};
  std::uint32_t index_buffer_ = 0;
};

// ---- The recording back end ------------------------------------------------------------------

// What a recording device was asked to do, in order, one line per call, for tests that check
// uploads, pass order and draw lists without a GPU. For example:
//   create_texture "gui texture" 1024x1024x1 levels 1 rgba8_unorm
//   write_texture "gui texture" layer 0 level 0 bytes 4194304
//   begin_pass "overlay" load
//   set_pipeline "gui"
//   set_bind_group 0 "gui texture"
//   set_scissor 0 0 100 50
//   draw 6 instances 1 first 0
//   end_pass
//   submit
class Recording {
 public:
  std::vector<std::string> commands;
  void add(std::string command) { commands.push_back(std::move(command)); }
  // The commands that start with `prefix`.
  std::vector<std::string> matching(std::string_view prefix) const;
  std::uint32_t next_name() noexcept { return ++names_; }

 private:
  std::uint32_t names_ = 0;
};

class Device {
 public:
  Device(std::shared_ptr<Context> ctx, AdapterInfo info, Features features, Limits limits);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // A device without a GPU that checks every call as a GL device does and records it instead
  // of running it. Its objects have made-up names; read-back is refused.
  static std::unique_ptr<Device> recording_device(Limits limits = Limits::defaults());
  // The record of a recording device; none for a GL device.
  const std::shared_ptr<Recording>& recording() const noexcept { return recording_; }

  const AdapterInfo& info() const noexcept { return info_; }
  Features features() const noexcept { return features_; }
  const Limits& limits() const noexcept { return limits_; }

  // Makes this device's context current on the calling thread (a cheap check when it is).
  void make_current() const;
  // Leaves the context current on no thread when it is current on the calling one, so that
  // another thread may use the device next.
  void release_current() const;

  [[nodiscard]] tl::expected<Texture, std::string> create_texture(const TextureDesc& desc);
  // Writes one mip level of one layer; `rows` is (width >> level) x (height >> level) texels
  // of the texture's format, rows top to bottom, no padding.
  [[nodiscard]] tl::expected<void, std::string> write_texture(const Texture& texture, std::uint32_t layer,
                                                std::uint32_t level,
                                                std::span<const std::uint8_t> rows);
  // Copies the rectangle (x, y, width, height) of level 0 of one plain 2-D texture into the same
  // place of another of the same format (row 0 at the top). A rectangle that does not fit both
  // is refused.
  [[nodiscard]] tl::expected<void, std::string> copy_texture(const Texture& source, const Texture& destination,
                                                             std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                             std::uint32_t height);
  [[nodiscard]] tl::expected<Pipeline, std::string> create_pipeline(std::string_view label,
                                                      std::string_view vertex_glsl,
                                                      std::string_view fragment_glsl,
                                                      Blend blend = Blend::replace);
  // Compile or link failures return the driver's log.
  [[nodiscard]] tl::expected<Pipeline, std::string> create_pipeline(const PipelineDesc& desc);
  // Sizes of 0 or above the device's buffer limit, and usages without a known bit, are refused.
  [[nodiscard]] tl::expected<Buffer, std::string> create_buffer(const BufferDesc& desc);
  // Writes `bytes` at `offset`; the buffer needs copy_dst and the bytes must fit inside it.
  [[nodiscard]] tl::expected<void, std::string> write_buffer(const Buffer& buffer, std::uint64_t offset,
                                               std::span<const std::uint8_t> bytes);
  [[nodiscard]] tl::expected<Sampler, std::string> create_sampler(const SamplerDesc& desc);
  // Refuses bindings at or above kBindingsPerGroup or given twice, missing resources, buffers
  // without the usage of their entry, ranges outside the buffer, uniform ranges beyond the
  // binding size limit and offsets off the device's alignment.
  [[nodiscard]] tl::expected<BindGroup, std::string> create_bind_group(std::string_view label,
                                                         std::span<const BindGroupEntry> entries);
  // `label` names the pass in the recording. `layer` is the layer of an array target drawn to
  // (0 for a plain 2-D one); one beyond the target is refused.
  [[nodiscard]] tl::expected<RenderPass, std::string> begin_render_pass(const Texture& target,
                                                          std::optional<ClearColor> clear,
                                                          std::string_view label = {},
                                                          std::optional<DepthAttachment> depth = {},
                                                          std::uint32_t layer = 0);

  // The queue: hands recorded work to the GPU / waits until it has finished all of it.
  void submit();
  void wait_idle();
  // Inside a frame, open passes included: lets the GPU start on the work recorded so far while
  // more is recorded. A software rasteriser draws nothing of a pass's draws until they are
  // handed over, so a heavy part handed over early is drawn while the next part's vertices are
  // worked out. The frame is still submitted once.
  void flush();

  const std::shared_ptr<Context>& context() const noexcept { return ctx_; }
  // The draw calls made on this device's context so far (0 for a recording device).
  std::uint64_t draw_calls() const noexcept;

 private:
  std::shared_ptr<Context> ctx_;
  std::shared_ptr<Recording> recording_;
  AdapterInfo info_;
  Features features_;
  Limits limits_;
};

// The result of the set-up: the chosen adapter and its device (the device is also the queue).
struct Gpu {
  std::unique_ptr<Adapter> adapter;
  std::unique_ptr<Device> device;
};

// Set-up options from the environment (`BV_GPU_BACKEND`, `BV_GPU_DEBUG`).
struct InstanceSettings {
  bool surfaceless = true;  // Mesa's surfaceless platform
  bool devices = true;      // the EGL devices, one adapter each
  bool debug = false;       // GL debug contexts, messages on stderr

  // Reads the variables; unset or unreadable values give the defaults. BV_GPU_BACKEND is a
  // comma-separated list of "surfaceless" and "device".
  static InstanceSettings from_environment();
};

// The instance: SDL's context for a window surface; headless EGL adapters (Mesa's surfaceless
// platform, the EGL devices) for offscreen renderers, tools and tests.
class Instance final : public AdapterSource {
 public:
  explicit Instance(InstanceSettings settings) : settings_(settings) {}
  std::unique_ptr<Adapter> request_adapter(bool force_fallback, const Surface* surface) override;
  std::vector<std::unique_ptr<Adapter>> enumerate_adapters() override;

 private:
  InstanceSettings settings_;
};

Instance instance();

// The features the renderer asks for beyond the timing ones: RG11B10 render targets.
// Requested = supported ∩ (timing features wanted ∪ {rg11b10_renderable}); the device is opened
// with the default limits when the adapter meets all of them.
[[nodiscard]] tl::expected<Gpu, std::string> gpu(const Surface* surface, AdapterSource& source);

// A 2-D target of one layer, one level, one sample, usable as a render attachment and as a copy
// source. Sizes of 0 or above the device's limit are refused.
[[nodiscard]] tl::expected<Texture, std::string> render_target(Device& device, std::string_view label,
                                                 std::uint32_t width, std::uint32_t height,
                                                 TextureFormat format);

// The target's top-left width x height texels as tightly packed rows, row 0 at the top, channels
// R, G, B, A (8-bit BGRA targets are swapped into that order). Blocks until the GPU is done.
// Four-byte colour formats only; a failed copy or mapping is an error, never garbage bytes.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, std::string> read_rgba(Device& device,
                                                               const Texture& texture,
                                                               std::uint32_t width,
                                                               std::uint32_t height);

// Rows of width x 4 bytes rounded up to a multiple of 256, the copy row alignment; none when the
// product does not fit 32 bits.
std::optional<std::uint32_t> padded_row_bytes(std::uint32_t width) noexcept;

// The free camera before play: above the spawn point (40 m up) or at (0, -150, 140), turned to
// face the world origin, looking slightly down. Five floats: x, y, z, yaw, pitch.
std::array<float, 5> initial_camera(const std::optional<bv_assets::math::Vec3>& spawn) noexcept;

}  // namespace bv_render::gpu
