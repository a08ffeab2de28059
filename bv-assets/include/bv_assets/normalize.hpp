// Unit vectors of directions that may be degenerate: a zero, infinite or NaN length gives no
// unit vector, and the caller says what stands in for it.
#pragma once

#include <cmath>
#include <optional>

#include "bv_assets/math.hpp"

namespace bv_assets::normalize {

// a / |a| when the length is a positive finite number; nothing otherwise.
inline std::optional<math::Vec3> unit(math::Vec3 a) noexcept {
  const float len = math::length(a);
  if (!(len > 0.0f) || !std::isfinite(len)) return std::nullopt;
  return a / len;
}

// a / |a|, or `fallback` when the length is zero or not finite.
inline math::Vec3 unit_or(math::Vec3 a, math::Vec3 fallback) noexcept {
  return unit(a).value_or(fallback);
}

}  // namespace bv_assets::normalize
