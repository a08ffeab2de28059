// The camera of a rendered view and its view-projection matrices.
//
// World space is right-handed with z up; yaw 0 looks along +y and positive yaw turns towards
// +x; positive pitch looks up. Matrices are column-major 4 x 4; clip space has x and y in
// -1..1 (y up) and depth 0 at the near plane, 1 at the far plane.
#pragma once

#include <array>

#include "bv_assets/math.hpp"

namespace bv_render::render::view {

// Sixteen floats, column-major: element [c * 4 + r] is row r of column c.
using Mat4 = std::array<float, 16>;

struct Camera {
  bv_assets::math::Vec3 position;
  float yaw = 0.0f;
  float pitch = 0.0f;

  // Position from the translation, direction from the matrix's y axis (column 1); a y axis of
  // no usable length counts as (0, 1, 0).
  static Camera from_matrix(const Mat4& world);

  // (sin yaw cos pitch, cos yaw cos pitch, sin pitch).
  bv_assets::math::Vec3 forward() const noexcept;

  // Near is at least 0.001; the field of view is clamped to 1..179 degrees.
  Mat4 view_proj_near(float aspect, float near, float far, float vertical_fov_deg) const noexcept;
  // The same with the near plane at 0.5.
  Mat4 view_proj_fov(float aspect, float far, float vertical_fov_deg) const noexcept;

  friend bool operator==(const Camera&, const Camera&) = default;
};

// The vertical field of view (degrees) that goes with a horizontal one at this aspect (at least
// 0.001).
float vertical_fov(float horizontal_deg, float aspect) noexcept;
// Its inverse: the horizontal field of view that goes with a vertical one (to within a few
// millionths of a degree after a round trip).
float horizontal_fov(float vertical_deg, float aspect) noexcept;

// a * b.
Mat4 multiply(const Mat4& a, const Mat4& b) noexcept;
// m * (x, y, z, 1).
std::array<float, 4> transform(const Mat4& m, bv_assets::math::Vec3 p) noexcept;

}  // namespace bv_render::render::view
