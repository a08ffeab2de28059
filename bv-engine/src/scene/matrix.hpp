// 4 x 4 matrices for the scene builders: column-major, acting on column vectors, as the
// renderer takes them (in a * b, b applies first).
#pragma once

#include <cmath>

#include <bv_assets/math.hpp>
#include <bv_render/render/view.hpp>

namespace bv_engine::scene::matrix {

using Mat4 = bv_render::render::view::Mat4;
using bv_assets::math::Mat3;
using bv_assets::math::Vec3;

inline constexpr Mat4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Rotation columns and a translation.
inline Mat4 affine(const Mat3& rotation, Vec3 position) {
  Mat4 m = kIdentity;
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) m[static_cast<std::size_t>(c * 4 + r)] = rotation.cols[static_cast<std::size_t>(c)][r];
  }
  m[12] = position.x;
  m[13] = position.y;
  m[14] = position.z;
  return m;
}

inline Mat4 translation(Vec3 p) { return affine(Mat3::identity(), p); }

// The translation part of a matrix.
inline Vec3 position_of(const Mat4& m) { return {m[12], m[13], m[14]}; }

// Right-handed rotations by `a` radians about x, y and z.
inline Mat4 rx(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return affine(Mat3::from_cols({1, 0, 0}, {0, c, s}, {0, -s, c}), {});
}
inline Mat4 ry(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return affine(Mat3::from_cols({c, 0, -s}, {0, 1, 0}, {s, 0, c}), {});
}
inline Mat4 rz(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return affine(Mat3::from_cols({c, s, 0}, {-s, c, 0}, {0, 0, 1}), {});
}

inline Mat4 operator*(const Mat4& a, const Mat4& b) { return bv_render::render::view::multiply(a, b); }

// The shortest rotation that takes the unit vector `from` onto the unit vector `to`; half a
// turn about an axis perpendicular to `from` when they point opposite ways.
inline Mat3 shortest_rotation(Vec3 from, Vec3 to) {
  const float d = bv_assets::math::dot(from, to);
  if (d < -0.999999f) {
    Vec3 axis = bv_assets::math::cross(from, Vec3{1, 0, 0});
    if (bv_assets::math::length_squared(axis) < 1e-6f) axis = bv_assets::math::cross(from, Vec3{0, 0, 1});
    return bv_assets::math::to_mat3(
        bv_assets::math::from_axis_angle(bv_assets::math::normalize_or_zero(axis), 3.14159265f));
  }
  const Vec3 c = bv_assets::math::cross(from, to);
  return bv_assets::math::to_mat3(bv_assets::math::normalize(bv_assets::math::Quat{c.x, c.y, c.z, 1.0f + d}));
}

}  // namespace bv_engine::scene::matrix
