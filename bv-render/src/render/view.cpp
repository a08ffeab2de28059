/*
 * Computes view-projection matrices and field-of-view conversions for a camera held as a position,
 * yaw and pitch, with z up. Angles are taken from a world matrix, turned back into a forward
 * vector and combined with a perspective projection. Matrices are stored column by column, so
 * element (row, column) sits at column * 4 + row.
 */
#include "bv_render/render/view.hpp"

#include <bv_base/angle.hpp>

#include <algorithm>
#include <cmath>

namespace bv_render::render::view {

using bv_assets::math::Vec3;

namespace {

using bv_base::angle::kDegToRad;

// A right-handed look-along view: rows (s, -s.eye), (u, -u.eye), (-f, f.eye), (0, 0, 0, 1).
// Looking straight up or down, where f has no horizontal part, right falls back to +x.
Mat4 look_along(Vec3 eye, Vec3 f) noexcept {
  // This is f cross +z, so right stays horizontal and the view has no roll.
  Vec3 s{f.y, -f.x, 0.0f};
  const float len = bv_assets::math::length(s);
  s = len > 0.0f ? s / len : Vec3{1.0f, 0.0f, 0.0f};
  const Vec3 u = bv_assets::math::cross(s, f);
  using bv_assets::math::dot;
  Mat4 m{};
  const std::array<std::array<float, 4>, 4> rows{{{s.x, s.y, s.z, -dot(s, eye)},
                                                   {u.x, u.y, u.z, -dot(u, eye)},
                                                   {-f.x, -f.y, -f.z, dot(f, eye)},
                                                   {0.0f, 0.0f, 0.0f, 1.0f}}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m[static_cast<std::size_t>(c * 4 + r)] = rows[r][c];
  }
  return m;
}

Mat4 projection(float aspect, float near, float far, float fov_deg) noexcept {
  // The limits keep the half angle between 0.5 and 89.5 degrees, where its sine is not zero.
  const float fov = std::clamp(fov_deg, 1.0f, 179.0f);
  const float half = fov * kDegToRad * 0.5f;
  const float h = std::cos(half) / std::sin(half);
  const float w = h / aspect;
  // Maps depth to 0 at the near plane and 1 at the far plane: z = -near gives r * (near - near) =
  // 0.
  const float r = far / (near - far);
  return Mat4{w, 0, 0, 0, 0, h, 0, 0, 0, 0, r, -1, 0, 0, r * near, 0};
}

}  // namespace

// The product applies b first and then a, hence projection on the left and view on the right.
Mat4 multiply(const Mat4& a, const Mat4& b) noexcept {
  Mat4 out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) {
        sum = sum + a[static_cast<std::size_t>(k * 4 + r)] * b[static_cast<std::size_t>(c * 4 + k)];
      }
      out[static_cast<std::size_t>(c * 4 + r)] = sum;
    }
  }
  return out;
}

// Treats p as a point with w = 1 and leaves the division by the resulting w to the caller.
std::array<float, 4> transform(const Mat4& m, Vec3 p) noexcept {
  std::array<float, 4> out{};
  for (std::size_t r = 0; r < 4; ++r) {
    out[r] = m[r] * p.x + m[4 + r] * p.y + m[8 + r] * p.z + m[12 + r];
  }
  return out;
}

Camera Camera::from_matrix(const Mat4& world) {
  Camera cam;
  cam.position = Vec3{world[12], world[13], world[14]};
  // The second column, local +y, is the viewing direction. A zero or non-finite length falls back
  // to world +y; roll is dropped.
  Vec3 dir{world[4], world[5], world[6]};
  const float inv = 1.0f / bv_assets::math::length(dir);
  dir = (inv > 0.0f && std::isfinite(inv)) ? dir * inv : Vec3{0.0f, 1.0f, 0.0f};
  cam.yaw = std::atan2(dir.x, dir.y);
  // Rounding can push dir.z just past 1, where asin returns NaN.
  cam.pitch = std::asin(std::clamp(dir.z, -1.0f, 1.0f));
  return cam;
}

Vec3 Camera::forward() const noexcept {
  const float cp = std::cos(pitch);
  return {std::sin(yaw) * cp, std::cos(yaw) * cp, std::sin(pitch)};
}

Mat4 Camera::view_proj_near(float aspect, float near, float far,
                            float vertical_fov_deg) const noexcept {
  // Written so that a NaN also becomes 0.001.
  const float n = near > 0.001f ? near : 0.001f;
  return multiply(projection(aspect, n, far, vertical_fov_deg), look_along(position, forward()));
}

Mat4 Camera::view_proj_fov(float aspect, float far, float vertical_fov_deg) const noexcept {
  return multiply(projection(aspect, 0.5f, far, vertical_fov_deg), look_along(position, forward()));
}

float vertical_fov(float horizontal_deg, float aspect) noexcept {
  // The tangents of the half angles differ by the aspect: 90 degrees across at 16:9 gives about
  // 58.7 upright. horizontal_fov reverses this.
  return 2.0f * std::atan(std::tan(horizontal_deg * kDegToRad * 0.5f) / std::max(aspect, 0.001f)) *
         57.29578f;
}

float horizontal_fov(float vertical_deg, float aspect) noexcept {
  return 2.0f * std::atan(std::tan(vertical_deg * kDegToRad * 0.5f) * std::max(aspect, 0.001f)) * 57.29578f;
}

}  // namespace bv_render::render::view
