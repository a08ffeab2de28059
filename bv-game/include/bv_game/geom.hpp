// Small geometric tests of the simulation and the two ways transforms enter the game: shape
// node matrices (three rows of four) and mission position/rotation/scale values. Single
// precision throughout.
#pragma once

#include <bv_assets/math.hpp>

#include <array>
#include <optional>
#include <span>
#include <utility>

namespace bv_game::geom {

using bv_assets::math::Mat3;
using bv_assets::math::Vec3;

// Rotation-and-scale matrix plus translation: p' = matrix * p + translation.
struct Affine {
  Mat3 matrix;
  Vec3 translation;

  static Affine identity() noexcept { return {}; }
  Vec3 transform_point(Vec3 p) const noexcept { return matrix * p + translation; }
  Vec3 transform_vector(Vec3 v) const noexcept { return matrix * v; }
  friend bool operator==(const Affine&, const Affine&) = default;
};

struct Aabb {
  Vec3 min;
  Vec3 max;

  // min <= max on every axis.
  bool valid() const noexcept;
  // Closed overlap test on all three axes; inline, as the broad phase asks it of every
  // candidate.
  bool overlaps(const Aabb& o) const noexcept {
    return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y && min.z <= o.max.z &&
           max.z >= o.min.z;
  }
  // The box of the eight transformed corners.
  Aabb transformed(const Affine& t) const noexcept;
  friend bool operator==(const Aabb&, const Aabb&) = default;
};

using Triangle = std::array<Vec3, 3>;

// Slab test of from + t (to - from), t in 0..1, against the box: the entry fraction and the
// face normal there. A segment starting inside hits at t = 0 with its reversed direction as
// normal ((-0, -0, -1) when it has no length).
std::optional<std::pair<float, Vec3>> segment_aabb(Vec3 from, Vec3 to, const Aabb& box) noexcept;

// Separating-axis overlap of a triangle and the origin-centred box of half extents `half`;
// touching counts as overlapping.
bool tri_box_overlap(Vec3 half, const Triangle& tri) noexcept;

// Moller-Trumbore: the fraction t in 0..1 at which the segment meets the triangle.
std::optional<float> segment_triangle(Vec3 from, Vec3 to, const Triangle& tri) noexcept;

// A shape node's 3x4 matrix (three rows of four) as an affine transform.
Affine affine_from_rows(const std::array<std::array<float, 4>, 3>& rows) noexcept;

// The placement of a mission object: translation from the first three position values (else
// 0), a rotation by minus the angle (degrees) about the axis of the first four rotation values
// (none without four values or with a zero axis), and the first three scale values (else 1)
// applied to the rotation's columns.
Affine mission_transform(std::span<const float> position, std::span<const float> rotation,
                         std::span<const float> scale) noexcept;

}  // namespace bv_game::geom
