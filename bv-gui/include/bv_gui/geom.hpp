// Points and rectangles of the GUI, in points (a point is pixels-per-point physical pixels).
// y grows downwards; a rectangle is (min, max) with both edges included in `contains`.
#pragma once

#include <algorithm>
#include <cmath>

namespace bv_gui {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

constexpr Vec2 operator+(Vec2 a, Vec2 b) noexcept { return {a.x + b.x, a.y + b.y}; }
constexpr Vec2 operator-(Vec2 a, Vec2 b) noexcept { return {a.x - b.x, a.y - b.y}; }
constexpr Vec2 operator-(Vec2 a) noexcept { return {-a.x, -a.y}; }
constexpr Vec2 operator*(Vec2 a, float s) noexcept { return {a.x * s, a.y * s}; }
constexpr Vec2 operator*(float s, Vec2 a) noexcept { return {s * a.x, s * a.y}; }
constexpr Vec2 operator/(Vec2 a, float s) noexcept { return {a.x / s, a.y / s}; }
constexpr Vec2& operator+=(Vec2& a, Vec2 b) noexcept { return a = a + b; }
constexpr Vec2& operator-=(Vec2& a, Vec2 b) noexcept { return a = a - b; }

constexpr float dot(Vec2 a, Vec2 b) noexcept { return a.x * b.x + a.y * b.y; }
// z of the 3-D cross product: positive when b turns counter-clockwise from a (y up).
constexpr float cross(Vec2 a, Vec2 b) noexcept { return a.x * b.y - a.y * b.x; }
inline float length(Vec2 a) noexcept { return std::sqrt(dot(a, a)); }
inline bool is_finite(Vec2 a) noexcept { return std::isfinite(a.x) && std::isfinite(a.y); }

struct Rect {
  Vec2 min;
  Vec2 max;

  static constexpr Rect from_min_max(Vec2 min, Vec2 max) noexcept { return {min, max}; }
  static constexpr Rect from_min_size(Vec2 min, Vec2 size) noexcept { return {min, min + size}; }
  // A rectangle that contains everything; the clip rect of a painter that clips nothing.
  static constexpr Rect everything() noexcept { return {{-1e30f, -1e30f}, {1e30f, 1e30f}}; }
  // Contains nothing and intersects nothing.
  static constexpr Rect nothing() noexcept { return {{1e30f, 1e30f}, {-1e30f, -1e30f}}; }

  constexpr float width() const noexcept { return max.x - min.x; }
  constexpr float height() const noexcept { return max.y - min.y; }
  constexpr Vec2 size() const noexcept { return {width(), height()}; }
  constexpr Vec2 center() const noexcept { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  // Both sides larger than zero.
  constexpr bool is_positive() const noexcept { return max.x > min.x && max.y > min.y; }
  constexpr bool contains(Vec2 p) const noexcept {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
  }
  constexpr Rect intersect(const Rect& o) const noexcept {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
            {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  constexpr Rect expand(float by) const noexcept { return {{min.x - by, min.y - by}, {max.x + by, max.y + by}}; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace bv_gui
