// Adapter choice, features and limits: the parts of the set-up that need no GL.
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_base/text.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/gputime.hpp"

namespace bv_render::gpu {

// Lower ranks win in choose_adapter: a discrete GPU comes first and a software renderer last,
// behind even adapters of unknown kind. The order of these numbers is the preference order, so a
// new device type needs a place in it.
std::uint32_t adapter_rank(DeviceType type) noexcept {
  switch (type) {
    case DeviceType::discrete: return 0;
    case DeviceType::integrated: return 1;
    case DeviceType::virtual_gpu: return 2;
    case DeviceType::other: return 3;
    case DeviceType::cpu: return 4;
  }
  // Reached only by a value outside the enumerators, which then ranks like other and still beats
  // software.
  return 3;
}

std::string_view device_type_name(DeviceType type) noexcept {
  switch (type) {
    case DeviceType::discrete: return "discrete GPU";
    case DeviceType::integrated: return "integrated GPU";
    case DeviceType::virtual_gpu: return "virtual GPU";
    case DeviceType::other: return "other";
    case DeviceType::cpu: return "software";
  }
  return "other";
}

std::string describe(const AdapterInfo& info) {
  return fmt::format("{} ({}, {})", info.name, info.backend, device_type_name(info.type));
}

// The baseline that device_limits asks for. Raising a maximum here, or lowering one of the two
// alignments, makes more adapters fail meets, and those then get their own limits instead of this
// set.
Limits Limits::defaults() noexcept {
  Limits l;
  l.max_texture_dimension_1d = 8192;
  l.max_texture_dimension_2d = 8192;
  l.max_texture_dimension_3d = 2048;
  l.max_texture_array_layers = 256;
  l.max_bind_groups = 4;
  l.max_bindings_per_bind_group = 1000;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
  l.max_sampled_textures_per_shader_stage = 16;
  l.max_samplers_per_shader_stage = 16;
  l.max_storage_buffers_per_shader_stage = 8;
  l.max_storage_textures_per_shader_stage = 4;
  l.max_uniform_buffers_per_shader_stage = 12;
  l.max_uniform_buffer_binding_size = 65536;
  l.max_storage_buffer_binding_size = 134217728;
  l.max_vertex_buffers = 8;
  l.max_buffer_size = 268435456;
  l.max_vertex_attributes = 16;
  l.max_vertex_buffer_array_stride = 2048;
  l.min_uniform_buffer_offset_alignment = 256;
  l.min_storage_buffer_offset_alignment = 256;
  l.max_inter_stage_shader_components = 60;
  l.max_color_attachments = 8;
  l.max_color_attachment_bytes_per_sample = 32;
  l.max_compute_workgroup_storage_size = 16384;
  l.max_compute_invocations_per_workgroup = 256;
  l.max_compute_workgroup_size_x = 256;
  l.max_compute_workgroup_size_y = 256;
  l.max_compute_workgroup_size_z = 64;
  l.max_compute_workgroups_per_dimension = 65535;
  l.min_subgroup_size = 0;
  l.max_subgroup_size = 0;
  l.max_push_constant_size = 0;
  l.max_non_sampler_bindings = 1000000;
  return l;
}

// True only when every field is at least as good as the wanted one. For the two alignments and
// min_subgroup_size smaller is better, so their test is reversed: an adapter with alignment 64
// meets a wanted 256, since each multiple of 256 is also a multiple of 64. A limit added to the
// struct is not checked until it is listed here.
bool Limits::meets(const Limits& w) const noexcept {
  const auto at_least = [](auto have, auto want) { return have >= want; };
  const auto at_most = [](auto have, auto want) { return have <= want; };
  return at_least(max_texture_dimension_1d, w.max_texture_dimension_1d) &&
         at_least(max_texture_dimension_2d, w.max_texture_dimension_2d) &&
         at_least(max_texture_dimension_3d, w.max_texture_dimension_3d) &&
         at_least(max_texture_array_layers, w.max_texture_array_layers) &&
         at_least(max_bind_groups, w.max_bind_groups) &&
         at_least(max_bindings_per_bind_group, w.max_bindings_per_bind_group) &&
         at_least(max_dynamic_uniform_buffers_per_pipeline_layout,
                  w.max_dynamic_uniform_buffers_per_pipeline_layout) &&
         at_least(max_dynamic_storage_buffers_per_pipeline_layout,
                  w.max_dynamic_storage_buffers_per_pipeline_layout) &&
         at_least(max_sampled_textures_per_shader_stage, w.max_sampled_textures_per_shader_stage) &&
         at_least(max_samplers_per_shader_stage, w.max_samplers_per_shader_stage) &&
         at_least(max_storage_buffers_per_shader_stage, w.max_storage_buffers_per_shader_stage) &&
         at_least(max_storage_textures_per_shader_stage, w.max_storage_textures_per_shader_stage) &&
         at_least(max_uniform_buffers_per_shader_stage, w.max_uniform_buffers_per_shader_stage) &&
         at_least(max_uniform_buffer_binding_size, w.max_uniform_buffer_binding_size) &&
         at_least(max_storage_buffer_binding_size, w.max_storage_buffer_binding_size) &&
         at_least(max_vertex_buffers, w.max_vertex_buffers) &&
         at_least(max_buffer_size, w.max_buffer_size) &&
         at_least(max_vertex_attributes, w.max_vertex_attributes) &&
         at_least(max_vertex_buffer_array_stride, w.max_vertex_buffer_array_stride) &&
         at_most(min_uniform_buffer_offset_alignment, w.min_uniform_buffer_offset_alignment) &&
         at_most(min_storage_buffer_offset_alignment, w.min_storage_buffer_offset_alignment) &&
         at_least(max_inter_stage_shader_components, w.max_inter_stage_shader_components) &&
         at_least(max_color_attachments, w.max_color_attachments) &&
         at_least(max_color_attachment_bytes_per_sample, w.max_color_attachment_bytes_per_sample) &&
         at_least(max_compute_workgroup_storage_size, w.max_compute_workgroup_storage_size) &&
         at_least(max_compute_invocations_per_workgroup, w.max_compute_invocations_per_workgroup) &&
         at_least(max_compute_workgroup_size_x, w.max_compute_workgroup_size_x) &&
         at_least(max_compute_workgroup_size_y, w.max_compute_workgroup_size_y) &&
         at_least(max_compute_workgroup_size_z, w.max_compute_workgroup_size_z) &&
         at_least(max_compute_workgroups_per_dimension, w.max_compute_workgroups_per_dimension) &&
         at_most(min_subgroup_size, w.min_subgroup_size) &&
         at_least(max_subgroup_size, w.max_subgroup_size) &&
         at_least(max_push_constant_size, w.max_push_constant_size) &&
         at_least(max_non_sampler_bindings, w.max_non_sampler_bindings);
}

// All or nothing: the result is either the defaults or the adapter's complete set, never a
// field-by-field mix. An adapter with 4096-pixel 2D textures misses the wanted 8192, so it is
// asked for exactly what it reports, including fields that exceed the defaults.
Limits device_limits(const Limits& adapter) noexcept {
  const Limits wanted = Limits::defaults();
  return adapter.meets(wanted) ? wanted : adapter;
}

// Tries three ways in order: the source's own pick, the best-ranked enumerated adapter, then a
// request with the fallback flag set. Without a surface the can_present test is skipped. The error
// is returned only after all three come up empty.
tl::expected<std::unique_ptr<Adapter>, std::string> choose_adapter(AdapterSource& source,
                                                                   const Surface* surface) {
  if (auto picked = source.request_adapter(false, surface)) return picked;

  std::vector<std::unique_ptr<Adapter>> found = source.enumerate_adapters();
  // Gathers every enumerated adapter, also those that cannot present to the surface, so the final
  // error shows what was there.
  std::string listed;
  for (const auto& a : found) {
    if (!listed.empty()) listed += ", ";
    listed += describe(a->info());
  }
  // The index found.size() means nothing chosen yet. It is tested first in the condition below,
  // which keeps found[best] from being read out of range.
  std::size_t best = found.size();
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (surface && !found[i]->can_present(*surface)) continue;
    // The strict comparison keeps the earlier adapter on a tie: integrated, discrete, discrete has
    // ranks 1, 0, 0 and gives index 1.
    if (best == found.size() ||
        adapter_rank(found[i]->info().type) < adapter_rank(found[best]->info().type)) {
      best = i;
    }
  }
  if (best != found.size()) return std::move(found[best]);

  if (auto fallback = source.request_adapter(true, surface)) return fallback;
  return tl::unexpected(fmt::format(
      "no graphics adapter can draw the game (adapters found: {}); update the graphics driver, "
      "or choose another graphics backend with the environment variable {}=surfaceless or device",
      listed.empty() ? std::string("none") : listed, kBackendVariable));
}

// Only one adapter is tried: when its device request fails, the error names that adapter and no
// other is chosen.
tl::expected<Gpu, std::string> gpu(const Surface* surface, AdapterSource& source) {
  std::unique_ptr<Adapter> adapter = BV_TRY(choose_adapter(source, surface));
  const Features wanted = gputime::wanted_features() | Feature::rg11b10_renderable | Feature::anisotropic_filtering;
  // Features the adapter lacks are dropped from the request instead of failing it, so the wanted
  // ones are optional.
  const Features requested = adapter->features() & wanted;
  auto device = adapter->request_device(requested, device_limits(adapter->limits()));
  if (!device) {
    return tl::unexpected(fmt::format("{} ({}): {}", adapter->info().name,
                                      adapter->info().backend, device.error()));
  }
  return Gpu{std::move(adapter), std::move(*device)};
}

// Unset variables leave the defaults of InstanceSettings in place.
InstanceSettings InstanceSettings::from_environment() {
  InstanceSettings s;
  if (const char* backends = std::getenv(std::string(kBackendVariable).c_str())) {
    std::string_view rest = backends;
    // A blank value counts as unset. Any other value replaces the defaults: both back ends go off
    // and only the names listed come back on, so " Surfaceless, foo" gives surfaceless alone, with
    // the unknown name ignored.
    if (!bv_base::text::trim(rest).empty()) {
      s.surfaceless = false;
      s.devices = false;
      while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = bv_base::text::trim(rest.substr(0, comma));
        if (bv_base::text::iequals(item, "surfaceless")) s.surfaceless = true;
        if (bv_base::text::iequals(item, "device")) s.devices = true;
        // Without a comma the item above was the whole remainder, so emptying rest ends the loop.
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    }
  }
  if (const char* debug = std::getenv(std::string(kDebugVariable).c_str())) {
    // Anything but an empty value or exactly "0" turns debugging on, "false" included.
    s.debug = *debug != '\0' && std::string_view(debug) != "0";
  }
  return s;
}

// Rounds a row of 4-byte pixels up to a multiple of 256: width 100 gives 400, then 512, while
// width 64 is already 256 and stays. The sums are done in 64 bits because a large width overflows
// 32: 1073741823 pixels pad to 4294967296 bytes, one past the maximum, and give none.
std::optional<std::uint32_t> padded_row_bytes(std::uint32_t width) noexcept {
  const std::uint64_t unpadded = std::uint64_t{width} * 4;
  const std::uint64_t padded = (unpadded + 255) / 256 * 256;
  if (padded > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(padded);
}

// Returns x, y, z and two angles. The camera starts 40 above the spawn, or at a fixed point
// without one. The fourth value is measured from +y towards +x and turns the view horizontally to
// the world origin: a spawn at (100, 0, 0) gives -pi/2, along -x. The fifth is the same for every
// spawn.
std::array<float, 5> initial_camera(const std::optional<bv_assets::math::Vec3>& spawn) noexcept {
  const bv_assets::math::Vec3 pos =
      spawn ? bv_assets::math::Vec3{spawn->x, spawn->y, spawn->z + 40.0f}
            : bv_assets::math::Vec3{0.0f, -150.0f, 140.0f};
  return {pos.x, pos.y, pos.z, std::atan2(-pos.x, -pos.y), -0.3f};
}

}  // namespace bv_render::gpu
