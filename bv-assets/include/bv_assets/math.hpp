// Single-precision vectors, matrices and quaternions for the art formats and the simulation.
//
// Every operation is written out in a fixed order of operations (left to right as the
// formulas read), so results are bit-identical on every machine built with -ffp-contract=off.
// Nothing here reorders, fuses or widens: float stays float.
#pragma once

#include <array>
#include <cmath>

namespace bv_assets::math {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  float& operator[](int i) noexcept { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const noexcept { return i == 0 ? x : (i == 1 ? y : z); }
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

inline Vec3 operator+(Vec3 a, Vec3 b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) noexcept { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) noexcept { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) noexcept { return {s * a.x, s * a.y, s * a.z}; }
inline Vec3 operator/(Vec3 a, float s) noexcept { return {a.x / s, a.y / s, a.z / s}; }
inline Vec3& operator+=(Vec3& a, Vec3 b) noexcept { return a = a + b; }
inline Vec3& operator-=(Vec3& a, Vec3 b) noexcept { return a = a - b; }
inline Vec3& operator*=(Vec3& a, float s) noexcept { return a = a * s; }

// a.x*b.x + a.y*b.y + a.z*b.z, summed left to right.
inline float dot(Vec3 a, Vec3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) noexcept {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length_squared(Vec3 a) noexcept { return dot(a, a); }
inline float length(Vec3 a) noexcept { return std::sqrt(length_squared(a)); }
// a / |a|; the zero vector stays zero.
inline Vec3 normalize_or_zero(Vec3 a) noexcept {
  const float len = length(a);
  return len > 0.0f ? a / len : Vec3{};
}
inline Vec3 lerp(Vec3 a, Vec3 b, float t) noexcept { return a + (b - a) * t; }

// 3x3 matrix stored as three columns; m * v = c0*v.x + c1*v.y + c2*v.z.
struct Mat3 {
  std::array<Vec3, 3> cols{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};

  static Mat3 identity() noexcept { return {}; }
  static Mat3 from_cols(Vec3 c0, Vec3 c1, Vec3 c2) noexcept { return Mat3{{c0, c1, c2}}; }
  // Entry at row r, column c.
  float at(int r, int c) const noexcept { return cols[c][r]; }
  Vec3 row(int r) const noexcept { return {cols[0][r], cols[1][r], cols[2][r]}; }
  friend bool operator==(const Mat3&, const Mat3&) = default;
};

inline Vec3 operator*(const Mat3& m, Vec3 v) noexcept {
  return m.cols[0] * v.x + m.cols[1] * v.y + m.cols[2] * v.z;
}
inline Mat3 operator*(const Mat3& a, const Mat3& b) noexcept {
  return Mat3::from_cols(a * b.cols[0], a * b.cols[1], a * b.cols[2]);
}
inline Mat3 transpose(const Mat3& m) noexcept { return Mat3::from_cols(m.row(0), m.row(1), m.row(2)); }
// m^T * v: each component is the dot product of a column with v.
inline Vec3 transpose_mul(const Mat3& m, Vec3 v) noexcept {
  return {dot(m.cols[0], v), dot(m.cols[1], v), dot(m.cols[2], v)};
}

struct Quat {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  static Quat identity() noexcept { return {}; }
  friend bool operator==(const Quat&, const Quat&) = default;
};

inline float dot(Quat a, Quat b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline Quat conjugate(Quat q) noexcept { return {-q.x, -q.y, -q.z, q.w}; }
inline Quat operator-(Quat q) noexcept { return {-q.x, -q.y, -q.z, -q.w}; }

// Hamilton product a * b (applies b first, then a).
inline Quat operator*(Quat a, Quat b) noexcept {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// q / |q|; a zero quaternion gives the identity.
inline Quat normalize(Quat q) noexcept {
  const float len = std::sqrt(dot(q, q));
  if (!(len > 0.0f)) return Quat::identity();
  return {q.x / len, q.y / len, q.z / len, q.w / len};
}

// Rotation by `angle` radians about a unit axis: (axis * sin(angle/2), cos(angle/2)).
inline Quat from_axis_angle(Vec3 unit_axis, float angle) noexcept {
  const float half = angle * 0.5f;
  const float s = std::sin(half);
  return {unit_axis.x * s, unit_axis.y * s, unit_axis.z * s, std::cos(half)};
}

// The usual rotation matrix of a unit quaternion (columns are the rotated axes).
inline Mat3 to_mat3(Quat q) noexcept {
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  return Mat3::from_cols({1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy)},
                         {2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx)},
                         {2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy)});
}

// The unit quaternion of a rotation matrix (largest-component method).
inline Quat from_mat3(const Mat3& m) noexcept {
  const float m00 = m.at(0, 0), m11 = m.at(1, 1), m22 = m.at(2, 2);
  const float trace = m00 + m11 + m22;
  Quat q;
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m.at(2, 1) - m.at(1, 2)) / s, (m.at(0, 2) - m.at(2, 0)) / s, (m.at(1, 0) - m.at(0, 1)) / s,
         0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m.at(0, 1) + m.at(1, 0)) / s, (m.at(0, 2) + m.at(2, 0)) / s,
         (m.at(2, 1) - m.at(1, 2)) / s};
  } else if (m11 > m22) {
    const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m.at(0, 1) + m.at(1, 0)) / s, 0.25f * s, (m.at(1, 2) + m.at(2, 1)) / s,
         (m.at(0, 2) - m.at(2, 0)) / s};
  } else {
    const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m.at(0, 2) + m.at(2, 0)) / s, (m.at(1, 2) + m.at(2, 1)) / s, 0.25f * s,
         (m.at(1, 0) - m.at(0, 1)) / s};
  }
  return normalize(q);
}

// Rotates v by the unit quaternion q (q * v * q^-1).
inline Vec3 rotate(Quat q, Vec3 v) noexcept { return to_mat3(q) * v; }

// Spherical linear interpolation of two unit quaternions along the shorter arc; when the
// quaternions are within 0.9999999 of each other (|dot|), the normalised linear interpolation.
inline Quat slerp(Quat a, Quat b, float t) noexcept {
  float d = dot(a, b);
  if (d < 0.0f) {
    b = -b;
    d = -d;
  }
  if (d > 0.9999999f) {
    return normalize(Quat{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                          a.w + (b.w - a.w) * t});
  }
  const float theta = std::acos(d);
  const float sin_theta = std::sin(theta);
  const float wa = std::sin((1.0f - t) * theta) / sin_theta;
  const float wb = std::sin(t * theta) / sin_theta;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

// Affine 3x4 matrix stored as three rows of four: rows hold the rotation-and-scale entries in
// columns 0..2 and the translation in column 3; the fourth row is taken as (0, 0, 0, 1).
struct Mat34 {
  std::array<std::array<float, 4>, 3> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

  static Mat34 identity() noexcept { return {}; }
  Vec3 translation() const noexcept { return {m[0][3], m[1][3], m[2][3]}; }
  friend bool operator==(const Mat34&, const Mat34&) = default;
};

// Row r of a*b = a[r][0]*(row 0 of b) + a[r][1]*(row 1 of b) + a[r][2]*(row 2 of b)
//                + (0, 0, 0, a[r][3]).
inline Mat34 operator*(const Mat34& a, const Mat34& b) noexcept {
  Mat34 out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      float v = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
      if (c == 3) v = v + a.m[r][3];
      out.m[r][c] = v;
    }
  }
  return out;
}

// M[r][0]*p.x + M[r][1]*p.y + M[r][2]*p.z + M[r][3] for each row.
inline Vec3 transform_point(const Mat34& t, Vec3 p) noexcept {
  Vec3 out;
  for (int r = 0; r < 3; ++r) out[r] = t.m[r][0] * p.x + t.m[r][1] * p.y + t.m[r][2] * p.z + t.m[r][3];
  return out;
}

// The first three columns times v, without translation.
inline Vec3 transform_vector(const Mat34& t, Vec3 v) noexcept {
  Vec3 out;
  for (int r = 0; r < 3; ++r) out[r] = t.m[r][0] * v.x + t.m[r][1] * v.y + t.m[r][2] * v.z;
  return out;
}

}  // namespace bv_assets::math
