/*
 * Builds what the GPU needs to draw shapes: the pipelines and samplers shared by every shape set,
 * and the buffers, textures and bind group of one set. ShapePipelines::create has to run first,
 * because ShapeMesh::create binds its samplers and follows its normal_maps flag. On the CPU side
 * the set's batches are sorted into lists by LOD group and level, and each group's reach is
 * measured from its vertices. A failed GPU call ends the function that made it and comes back as
 * an error string.
 */
#include "bv_render/render/meshes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_render/render/detail.hpp"
#include "bv_render/render/upload.hpp"

namespace bv_render::render::meshes {

namespace {

using gpu::VertexFormat;

// Textures repeat along u and v, while w is clamped. The colour and normal samplers differ only in
// label and anisotropy.
gpu::SamplerDesc shape_sampler(std::string_view label, const RenderSettings& settings,
                               std::uint16_t anisotropy) {
  gpu::SamplerDesc d;
  d.label = label;
  d.address_u = gpu::AddressMode::repeat;
  d.address_v = gpu::AddressMode::repeat;
  d.address_w = gpu::AddressMode::clamp_to_edge;
  d.mag_filter = d.min_filter = d.mipmap_filter = gpu::FilterMode::linear;
  // A mip_reduction of 2 gives lod_min 2, so a 1024 texel texture is read at 256 at the finest;
  // anything above 8 counts as 8.
  d.lod_min = static_cast<float>(std::min<std::uint32_t>(settings.mip_reduction, 8));
  d.lod_max = 32.0f;
  d.anisotropy = anisotropy;
  return d;
}

}  // namespace

// The attributes are packed without gaps: the last starts at 52 and takes 4 bytes, which gives the
// stride of 56. Locations 6 to 10 and 12 belong to instance_layout; both layouts feed one
// pipeline, so a location may appear in only one of them.
gpu::VertexBufferLayout vertex_layout() {
  return {56, gpu::VertexStep::vertex,
          {{0, 0, VertexFormat::float32x3},
           {1, 12, VertexFormat::float32x3},
           {2, 24, VertexFormat::float32x2},
           {3, 32, VertexFormat::uint32},
           {4, 36, VertexFormat::uint32},
           {5, 40, VertexFormat::uint32},
           {11, 44, VertexFormat::uint32},
           {14, 48, VertexFormat::uint8x4},
           {15, 52, VertexFormat::unorm8x4}}};
}

// The attributes end at byte 96 but the stride is 112, so an instance record must keep its last 16
// bytes even though no attribute reads them.
gpu::VertexBufferLayout instance_layout() {
  return {112, gpu::VertexStep::instance,
          {{6, 0, VertexFormat::float32x4},
           {7, 16, VertexFormat::float32x4},
           {8, 32, VertexFormat::float32x4},
           {9, 48, VertexFormat::float32x4},
           {10, 64, VertexFormat::float32x4},
           {12, 80, VertexFormat::uint32x4}}};
}

// One descriptor is changed step by step between the pipelines, so each inherits whatever the
// earlier ones set; moving a block changes the state of those after it.
tl::expected<ShapePipelines, std::string> ShapePipelines::create(const setup::RenderContext& ctx) {
  using shader::Entry;
  gpu::Sampler colour = BV_TRY(ctx.device.create_sampler(
      shape_sampler("shape colour", ctx.settings, ctx.settings.clamped_anisotropy())));
  gpu::Sampler normal = BV_TRY(ctx.device.create_sampler(shape_sampler("shape normals", ctx.settings, 1)));

  // Built for the renderer's normal maps and glass, which are fixed for its life.
  const auto& extras = ctx.settings.extras;
  // glass_jar alone is not enough for the glass variant: needs_post() must hold as well.
  const auto fragment = [&](Entry entry) {
    return shader::shape_fragment(entry, extras.normal_maps, extras.glass_jar && extras.needs_post());
  };
  gpu::PipelineDesc d;
  d.vertex_buffers = {vertex_layout(), instance_layout()};
  d.front_face = gpu::FrontFace::cw;
  d.label = "fs_shape";
  d.depth = gpu::DepthState{gpu::CompareFunction::less, true};
  gpu::Pipeline opaque =
      BV_TRY(setup::scene_pipeline(ctx.device, d, Entry::vs_shape, Entry::fs_shape, fragment(Entry::fs_shape)));
  d.label = "fs_shape_blend";
  // Blended shapes are tested against depth but do not write it, so one see-through surface does
  // not hide another drawn later.
  d.depth = gpu::DepthState{gpu::CompareFunction::less, false};
  d.blend = gpu::Blend::alpha_over;
  gpu::Pipeline blended = BV_TRY(
      setup::scene_pipeline(ctx.device, d, Entry::vs_shape, Entry::fs_shape_blend, fragment(Entry::fs_shape_blend)));
  d.cull = gpu::CullMode::back;
  gpu::Pipeline culled = BV_TRY(
      setup::scene_pipeline(ctx.device, d, Entry::vs_shape, Entry::fs_shape_blend, fragment(Entry::fs_shape_blend)));
  d.label = "fs_shape_add";
  // Culling has to be switched off again here, as the descriptor still carries it from the
  // pipeline before.
  d.cull = gpu::CullMode::none;
  d.blend = gpu::Blend::additive;
  gpu::Pipeline additive = BV_TRY(
      setup::scene_pipeline(ctx.device, d, Entry::vs_shape, Entry::fs_shape_add, fragment(Entry::fs_shape_add)));
  return ShapePipelines{std::move(opaque), std::move(blended), std::move(culled), std::move(additive),
                        std::move(colour), std::move(normal), ctx.settings.extras.normal_maps};
}

// Subtractive translucency uses the same alpha blending as the plain kind, only with back faces
// culled. A value outside the four cases falls through to the opaque pipeline.
const gpu::Pipeline& ShapePipelines::for_blend(shapes::Blend blend) const noexcept {
  switch (blend) {
    case shapes::Blend::Opaque: return opaque;
    case shapes::Blend::Translucent: return blended;
    case shapes::Blend::TranslucentSubtractive: return blended_culled;
    case shapes::Blend::Additive: return additive;
  }
  return opaque;
}

// A single identity matrix, 16 floats, for shapes without poses: a shader that multiplies by it
// leaves the position unchanged.
tl::expected<Poses, std::string> poses(gpu::Device& device) {
  const std::vector<float> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gpu::Buffer buffer = BV_TRY(setup::filled_buffer(device, "no poses", gpu::buffer_usage::storage, std::span<const float>(identity)));
  const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::storage(0, buffer)};
  gpu::BindGroup group = BV_TRY(device.create_bind_group("poses", entries));
  return Poses{std::move(buffer), std::move(group)};
}

// One opaque black pixel to bind where there is no picture behind the glass. The group has a
// single sampled texture at binding 0, as does the one Post::ensure makes over its own texture.
tl::expected<GlassBehind, std::string> glass_behind(gpu::Device& device) {
  gpu::SamplerDesc s;
  s.label = "glass behind";
  s.mag_filter = s.min_filter = gpu::FilterMode::linear;
  s.mipmap_filter = gpu::FilterMode::nearest;
  gpu::Sampler sampler = BV_TRY(device.create_sampler(s));
  const std::vector<std::uint8_t> black{0, 0, 0, 255};
  gpu::Texture placeholder = BV_TRY(upload::texture(device, 1, 1, gpu::TextureFormat::rgba8_unorm, black));
  const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::sampled(0, placeholder, sampler)};
  gpu::BindGroup group = BV_TRY(device.create_bind_group("glass behind (none)", entries));
  return GlassBehind{std::move(sampler), std::move(placeholder), std::move(group)};
}

// The result is indexed by group, then level, and holds batch indices in ascending order. If
// batches 0 and 2 are in group 0, level 0 and batch 1 is in group 1, lists[0][0] is {0, 2}.
std::vector<std::vector<std::vector<std::uint32_t>>> draw_lists(
    const std::vector<shapes::ShapeBatch>& batches, const std::vector<shapes::LodGroup>& lods) {
  std::vector<std::vector<std::vector<std::uint32_t>>> lists(lods.size());
  for (std::size_t g = 0; g < lods.size(); ++g) {
    lists[g].resize(detail::drawable_levels(lods[g]));
  }
  for (std::size_t i = 0; i < batches.size(); ++i) {
    const auto& b = batches[i];
    // The group is checked first because the level check indexes with it. A batch beyond the
    // drawable levels gets into no list.
    if (b.lod_group >= lists.size() || b.level >= lists[b.lod_group].size()) continue;
    lists[b.lod_group][b.level].push_back(static_cast<std::uint32_t>(i));
  }
  return lists;
}

// The distance from the origin to the farthest vertex a group's batches index, at any level: a
// vertex at (3, 4, 0) gives 5. A group without batches keeps 0, and vertices no index names do not
// count.
std::vector<float> group_reaches(const shapes::ShapeSet& set) {
  std::vector<float> out(set.lods.size(), 0.0f);
  for (const auto& b : set.batches) {
    if (b.lod_group >= out.size()) continue;
    float& reach = out[b.lod_group];
    for (std::uint32_t k = b.start; k < b.end && k < set.indices.size(); ++k) {
      const std::uint32_t v = set.indices[k];
      if (v >= set.vertices.size()) continue;
      const auto& p = set.vertices[v].pos;
      reach = std::max(reach, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
    }
  }
  return out;
}

tl::expected<ShapeMesh, std::string> ShapeMesh::create(gpu::Device& device, const ShapePipelines& pipelines,
                                                       const shapes::ShapeSet& set) {
  if (set.vertices.empty() || set.indices.empty()) {
    return tl::unexpected(std::string("shape mesh: the set has no geometry"));
  }
  // A single layer is used twice, so the binding is always an array.
  std::vector<textures::LayerBuffer> layers = set.layers;
  // A set without layers becomes one white layer here and two in the next step.
  if (layers.empty()) layers.push_back(textures::white());
  if (layers.size() == 1) layers.push_back(layers.front());
  gpu::Texture colour = BV_TRY(upload::layers_texture(device, layers, gpu::TextureFormat::rgba8_unorm_srgb));
  gpu::Buffer timeline = BV_TRY(setup::filled_buffer(device, "shapes", gpu::buffer_usage::storage, std::span(set.timeline)));
  // The lambda lets both branches end in one result for BV_TRY to unwrap. Normals are directions,
  // not colours, so they use the linear format where the colour layers use sRGB. The flat texels
  // (128, 128, 255) stand for about (0, 0, 1) under the usual mapping of 0..255 to -1..1.
  gpu::Texture normals = BV_TRY([&]() -> tl::expected<gpu::Texture, std::string> {
    if (pipelines.normal_maps) {
      return upload::layers_texture(device, upload::normal_layers(set.layer_paths), gpu::TextureFormat::rgba8_unorm);
    }
    const std::vector<std::uint8_t> flat{128, 128, 255, 255, 128, 128, 255, 255};
    return upload::texture(device, 1, 2, gpu::TextureFormat::rgba8_unorm, flat);
  }());
  const gpu::BindGroupEntry entries[] = {
      gpu::BindGroupEntry::sampled(0, colour, pipelines.colour_sampler),
      gpu::BindGroupEntry::storage(2, timeline),
      gpu::BindGroupEntry::sampled(3, normals, pipelines.normal_sampler),
  };
  gpu::BindGroup group = BV_TRY(device.create_bind_group("shapes", entries));
  gpu::Buffer vertices = BV_TRY(setup::filled_buffer(device, "shapes", gpu::buffer_usage::vertex, std::span(set.vertices)));
  gpu::Buffer indices = BV_TRY(setup::filled_buffer(device, "shapes", gpu::buffer_usage::index, std::span(set.indices)));
  ShadowRecord shadow{set.shadow_range.first, set.shadow_range.second, set.radius, set.center, set.box_radius};
  // The moves come last, since the bind group above was made from references to these locals.
  return ShapeMesh{set.batches,        meshes::draw_lists(set.batches, set.lods), set.lods,
                   std::move(colour),  std::move(normals),                std::move(timeline),
                   std::move(vertices), std::move(indices),               std::move(group),
                   shadow,             group_reaches(set)};
}

}  // namespace bv_render::render::meshes
