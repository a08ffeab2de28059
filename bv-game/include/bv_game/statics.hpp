// Static collision geometry: the collision mesh of a shape (shared by all its placements) and
// one placement of it in the world, with world-space triangles and normals.
#pragma once

#include "bv_game/geom.hpp"
#include "bv_game/ids.hpp"

#include <bv_assets/dts.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace bv_game::statics {

using geom::Aabb;
using geom::Affine;
using geom::Triangle;
using geom::Vec3;

struct StaticShape {
  std::vector<Triangle> triangles;  // shape space
  Aabb bounds;

  // The triangles of the shape's detail levels named "collision..." (ASCII case ignored), in
  // the default pose; bounds are the shape's bounds grown to hold every triangle.
  static StaticShape from_shape(const bv_assets::dts::Shape& shape);
};

struct StaticObject {
  Affine transform;
  Aabb bounds;  // world space
  std::shared_ptr<const StaticShape> shape;
  std::optional<TriggerId> owner;  // the pad whose shape this is
  std::vector<Triangle> triangles;  // world space
  std::vector<Vec3> normals;  // one unit normal per triangle, zero when degenerate

  StaticObject(std::shared_ptr<const StaticShape> shape, const Affine& transform);
};

}  // namespace bv_game::statics
