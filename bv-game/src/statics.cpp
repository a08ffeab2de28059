/*
 * Turns a model's collision meshes into triangles and places them in the world for segment tests.
 * The first stage gathers triangles in the shape's own space; the second applies one object's
 * transform and stores the world triangles, their normals and a box around them. A triangle and
 * its normal share an index, so both lists must grow together.
 */
#include "bv_game/statics.hpp"


#include <bv_base/text.hpp>

#include <algorithm>
#include <cmath>

namespace bv_game::statics {

namespace {

using bv_assets::dts::MeshKind;

void grow(Aabb& box, Vec3 p) {
  for (int k = 0; k < 3; ++k) {
    box.min[k] = std::min(box.min[k], p[k]);
    box.max[k] = std::max(box.max[k], p[k]);
  }
}

}  // namespace

StaticShape StaticShape::from_shape(const bv_assets::dts::Shape& shape) {
  StaticShape out;
  const auto world = shape.node_world_transforms();
  for (std::size_t d = 0; d < shape.details.size(); ++d) {
    const auto& detail = shape.details[d];
    if (!bv_base::text::ascii_lower(detail.name).starts_with("collision")) continue;
    const auto range = shape.detail_objects(d);
    for (std::size_t j = range.start; j < range.end; ++j) {
      const auto& object = shape.objects[j];
      // An object's meshes lie in a row from `first_mesh`: if that is 10 and the count is 3,
      // detail 2 picks mesh 12 and detail 3 is skipped.
      if (detail.object_detail < 0 || static_cast<uint32_t>(detail.object_detail) >= object.mesh_count) continue;
      const uint64_t mesh_index = uint64_t{object.first_mesh} + static_cast<uint32_t>(detail.object_detail);
      if (mesh_index >= shape.meshes.size()) continue;
      const auto& mesh = shape.meshes[static_cast<std::size_t>(mesh_index)];
      if (mesh.kind == MeshKind::Decal || mesh.kind == MeshKind::Null) continue;
      // Vertices are limited to one frame's count, and triangles that index past it are dropped
      // below.
      const std::size_t n = std::min(mesh.vertices.size(), mesh.frame_vertex_count());
      std::vector<Vec3> verts(mesh.vertices.begin(), mesh.vertices.begin() + static_cast<std::ptrdiff_t>(n));
      if (object.node && *object.node < world.size()) {
        for (Vec3& v : verts) v = bv_assets::math::transform_point(world[*object.node], v);
      }
      for (const auto& tri : mesh.triangles()) {
        if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
        out.triangles.push_back(Triangle{verts[tri[0]], verts[tri[1]], verts[tri[2]]});
      }
    }
  }
  // Starting from the shape's own box keeps the bounds at least that large, even when no triangle
  // was found.
  out.bounds = Aabb{shape.bounds.min, shape.bounds.max};
  for (const auto& tri : out.triangles) {
    for (const Vec3& v : tri) grow(out.bounds, v);
  }
  return out;
}

StaticObject::StaticObject(std::shared_ptr<const StaticShape> shape_in, const Affine& transform_in)
    : transform(transform_in), shape(std::move(shape_in)) {
  triangles.reserve(shape->triangles.size());
  normals.reserve(shape->triangles.size());
  bool first = true;
  for (const auto& tri : shape->triangles) {
    Triangle w{transform.transform_point(tri[0]), transform.transform_point(tri[1]),
               transform.transform_point(tri[2])};
    const Vec3 n = bv_assets::math::cross(w[1] - w[0], w[2] - w[0]);
    const float len = bv_assets::math::length(n);
    // A triangle without area, or whose cross product overflows, gets a zero normal so that the
    // indices still match.
    normals.push_back(len > 0.0f && std::isfinite(len) ? n / len : Vec3{});
    for (const Vec3& v : w) {
      if (first) {
        bounds = Aabb{v, v};
        first = false;
      } else {
        grow(bounds, v);
      }
    }
    triangles.push_back(w);
  }
  // Without triangles there is no box to grow, so the shape's own one is transformed instead.
  if (first || !bounds.valid()) bounds = shape->bounds.transformed(transform);
}

}  // namespace bv_game::statics
