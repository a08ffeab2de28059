// The GPU side of shapes: the four shape pipelines (opaque, blended, blended with back faces
// culled, additive) with their samplers, a shape set uploaded as one mesh (vertices, indices,
// image-list timeline, colour and normal-map arrays, one bind group, draw lists per shape and
// detail level), the default "no poses" group and the placeholder for the opaque-scene copy that
// glass refracts.
//
// Shape files wind their front faces clockwise; the pipelines say so, and glass zeroes exactly
// the faces they take for back faces.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"
#include "bv_render/render/setup.hpp"
#include "bv_render/shapes.hpp"

namespace bv_render::render::meshes {

// Slot 0: the 56-byte shape vertex per vertex; slot 1: the 112-byte instance record per instance.
gpu::VertexBufferLayout vertex_layout();
gpu::VertexBufferLayout instance_layout();

struct ShapePipelines {
  gpu::Pipeline opaque;
  gpu::Pipeline blended;
  gpu::Pipeline blended_culled;
  gpu::Pipeline additive;
  gpu::Sampler colour_sampler;
  gpu::Sampler normal_sampler;
  bool normal_maps = false;

  [[nodiscard]] static tl::expected<ShapePipelines, std::string> create(const setup::RenderContext& ctx);
  // The pipeline of a batch's blend mode.
  const gpu::Pipeline& for_blend(shapes::Blend blend) const noexcept;
};

// The default poses of unposed instances: one identity matrix, "no poses".
struct Poses {
  gpu::Buffer buffer;
  gpu::BindGroup bind_group;  // "poses", group 2
};
[[nodiscard]] tl::expected<Poses, std::string> poses(gpu::Device& device);

// Until the frame copies the opaque scene, glass sees opaque black: "glass behind (none)".
struct GlassBehind {
  gpu::Sampler sampler;
  gpu::Texture placeholder;
  gpu::BindGroup bind_group;  // group 3
};
[[nodiscard]] tl::expected<GlassBehind, std::string> glass_behind(gpu::Device& device);

// The geometry drawn into the shadow atlas and the shape's sizes.
struct ShadowRecord {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  float radius = 0.0f;
  std::array<float, 3> centre{};
  float bounds_radius = 0.0f;
};

struct ShapeMesh {
  std::vector<shapes::ShapeBatch> batches;
  // Per LOD group, per usable detail level: the indices of its batches.
  std::vector<std::vector<std::vector<std::uint32_t>>> draw_lists;
  std::vector<shapes::LodGroup> lods;
  gpu::Texture colour;    // sRGB array of at least two layers
  gpu::Texture normals;   // linear array of at least two layers
  gpu::Buffer timeline;   // image-list layer indices
  gpu::Buffer vertices;   // "shapes"
  gpu::Buffer indices;    // "shapes"
  gpu::BindGroup bind_group;  // "shapes", group 1
  ShadowRecord shadow;
  // Per LOD group: how far from the shape's origin any vertex of its batches lies (shape space),
  // so an instance's vertices lie within that times its matrix's size of its position.
  std::vector<float> reaches;

  // A set without vertices or indices is refused: there is nothing to upload.
  [[nodiscard]] static tl::expected<ShapeMesh, std::string> create(gpu::Device& device, const ShapePipelines& pipelines,
                                                     const shapes::ShapeSet& set);
};

// The reach of each LOD group of a set (ShapeMesh::reaches): the longest vertex position, from
// the origin, that the group's batches index; 0 for a group without any.
std::vector<float> group_reaches(const shapes::ShapeSet& set);

// The draw lists of a set's batches: per group min(detail sizes before the first negative one,
// last detail index + 1), at least one; batches out of range are left out.
std::vector<std::vector<std::vector<std::uint32_t>>> draw_lists(
    const std::vector<shapes::ShapeBatch>& batches, const std::vector<shapes::LodGroup>& lods);

}  // namespace bv_render::render::meshes
