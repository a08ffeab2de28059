#include "bv_game/geom.hpp"

#include <bv_base/angle.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace bv_game::geom {

namespace {

using bv_assets::math::cross;
using bv_assets::math::dot;

using bv_base::angle::kDegToRad;

}  // namespace

bool Aabb::valid() const noexcept {
  return min.x <= max.x && min.y <= max.y && min.z <= max.z;
}

namespace {

// Finite and not zero, told from the bits: the sign of a zero bound is for the corners to
// decide.
bool finite_nonzero(float v) noexcept {
  const std::uint32_t magnitude = std::bit_cast<std::uint32_t>(v) & 0x7fffffffu;
  return magnitude - 1u < 0x7f7fffffu;
}

// One axis of the box from its extreme terms, c the matrix row of the axis. Each corner
// coordinate is ((a + b) + c) + d with one term per axis of the box, and rounded addition
// never reverses the order of its operands' sums, so the smallest corner coordinate is the sum
// of the smallest terms and the largest that of the largest, the very values the corners give.
// False where that does not settle it bit for bit: a term that is not finite (then neither is
// the sum of all of them, whatever min and max made of a NaN), a bound that is not finite,
// and a zero bound, whose sign the corners' order decides. Every input is a term of some axis,
// so an input that is not finite fails an axis.
[[gnu::always_inline]] inline bool axis_by_terms(const Aabb& box, float cx, float cy, float cz, float d, float& lo,
                                                 float& hi) noexcept {
  const float a0 = cx * box.min.x, a1 = cx * box.max.x;
  const float b0 = cy * box.min.y, b1 = cy * box.max.y;
  const float c0 = cz * box.min.z, c1 = cz * box.max.z;
  lo = std::min(a0, a1) + std::min(b0, b1) + std::min(c0, c1) + d;
  hi = std::max(a0, a1) + std::max(b0, b1) + std::max(c0, c1) + d;
  const float all = a0 + a1 + b0 + b1 + c0 + c1 + d;
  return std::isfinite(all) && finite_nonzero(lo) && finite_nonzero(hi);
}

bool transformed_by_terms(const Aabb& box, const Affine& t, Aabb& out) noexcept {
  const auto& cols = t.matrix.cols;
  return axis_by_terms(box, cols[0].x, cols[1].x, cols[2].x, t.translation.x, out.min.x, out.max.x) &&
         axis_by_terms(box, cols[0].y, cols[1].y, cols[2].y, t.translation.y, out.min.y, out.max.y) &&
         axis_by_terms(box, cols[0].z, cols[1].z, cols[2].z, t.translation.z, out.min.z, out.max.z);
}

}  // namespace

Aabb Aabb::transformed(const Affine& t) const noexcept {
  Aabb out;
  if (transformed_by_terms(*this, t, out)) return out;
  for (int i = 0; i < 8; ++i) {
    const Vec3 corner{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
    const Vec3 p = t.transform_point(corner);
    if (i == 0) {
      out.min = p;
      out.max = p;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      out.min[k] = std::min(out.min[k], p[k]);
      out.max[k] = std::max(out.max[k], p[k]);
    }
  }
  return out;
}

std::optional<std::pair<float, Vec3>> segment_aabb(Vec3 from, Vec3 to, const Aabb& box) noexcept {
  const Vec3 d = to - from;
  float t_enter = 0.0f;
  float t_exit = 1.0f;
  const float len = bv_assets::math::length(d);
  Vec3 normal = (len > 0.0f && std::isfinite(len)) ? -(d / len) : -Vec3{0.0f, 0.0f, 1.0f};
  for (int axis = 0; axis < 3; ++axis) {
    const float di = d[axis];
    const float lo = box.min[axis];
    const float hi = box.max[axis];
    if (std::fabs(di) < 1e-12f) {
      if (from[axis] < lo || from[axis] > hi) return std::nullopt;
      continue;
    }
    const float t1 = (lo - from[axis]) / di;
    const float t2 = (hi - from[axis]) / di;
    const float near = t1 < t2 ? t1 : t2;
    const float far = t1 < t2 ? t2 : t1;
    if (near > t_enter) {
      t_enter = near;
      normal = Vec3{};
      normal[axis] = di > 0.0f ? -1.0f : 1.0f;
    }
    if (far < t_exit) t_exit = far;
    if (t_enter > t_exit) return std::nullopt;
  }
  return std::pair{t_enter, normal};
}

bool tri_box_overlap(Vec3 half, const Triangle& tri) noexcept {
  const Vec3& v0 = tri[0];
  const Vec3& v1 = tri[1];
  const Vec3& v2 = tri[2];
  // A gap between the triangle's projection and the box's on `axis` separates them.
  auto separated = [&](Vec3 axis) {
    const float p0 = dot(v0, axis);
    const float p1 = dot(v1, axis);
    const float p2 = dot(v2, axis);
    const float lo = std::min({p0, p1, p2});
    const float hi = std::max({p0, p1, p2});
    const float r = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
    return lo > r || hi < -r;
  };
  const Vec3 edges[3] = {v1 - v0, v2 - v1, v0 - v2};
  const Vec3 box_axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const Vec3& e : edges) {
    for (const Vec3& b : box_axes) {
      const Vec3 axis = cross(b, e);
      if (dot(axis, axis) < 1e-12f) continue;
      if (separated(axis)) return false;
    }
  }
  for (const Vec3& b : box_axes) {
    if (separated(b)) return false;
  }
  const Vec3 n = cross(edges[0], edges[1]);
  if (dot(n, n) < 1e-12f) return true;
  return !separated(n);
}

std::optional<float> segment_triangle(Vec3 from, Vec3 to, const Triangle& tri) noexcept {
  const Vec3 dir = to - from;
  const Vec3 e1 = tri[1] - tri[0];
  const Vec3 e2 = tri[2] - tri[0];
  const Vec3 p = cross(dir, e2);
  const float det = dot(e1, p);
  if (std::fabs(det) < 1e-12f) return std::nullopt;
  const float inv = 1.0f / det;
  const Vec3 s = from - tri[0];
  const float u = dot(s, p) * inv;
  if (u < 0.0f || u > 1.0f) return std::nullopt;
  const Vec3 q = cross(s, e1);
  const float v = dot(dir, q) * inv;
  if (v < 0.0f || u + v > 1.0f) return std::nullopt;
  const float t = dot(e2, q) * inv;
  if (t < 0.0f || t > 1.0f) return std::nullopt;
  return t;
}

Affine affine_from_rows(const std::array<std::array<float, 4>, 3>& r) noexcept {
  Affine a;
  a.matrix = Mat3::from_cols(Vec3{r[0][0], r[1][0], r[2][0]}, Vec3{r[0][1], r[1][1], r[2][1]},
                             Vec3{r[0][2], r[1][2], r[2][2]});
  a.translation = Vec3{r[0][3], r[1][3], r[2][3]};
  return a;
}

Affine mission_transform(std::span<const float> position, std::span<const float> rotation,
                         std::span<const float> scale) noexcept {
  Affine a;
  if (position.size() >= 3) a.translation = Vec3{position[0], position[1], position[2]};
  if (rotation.size() >= 4) {
    const Vec3 axis{rotation[0], rotation[1], rotation[2]};
    const float len2 = dot(axis, axis);
    if (len2 > 0.0f) {
      const Vec3 unit = axis / std::sqrt(len2);
      const float half = -rotation[3] * kDegToRad * 0.5f;
      const float s = std::sin(half);
      a.matrix = bv_assets::math::to_mat3(
          bv_assets::math::Quat{unit.x * s, unit.y * s, unit.z * s, std::cos(half)});
    }
  }
  if (scale.size() >= 3) {
    for (int k = 0; k < 3; ++k) a.matrix.cols[static_cast<std::size_t>(k)] *= scale[static_cast<std::size_t>(k)];
  }
  return a;
}

}  // namespace bv_game::geom
