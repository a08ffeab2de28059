/*
 * Scales all four colour channels by one factor, rounding and clamping each.
 */
#include "bv_gui/color.hpp"

#include <cmath>

namespace bv_gui {

namespace {

std::uint8_t scale_byte(std::uint8_t v, float f) noexcept {
  // Adding half before truncating rounds to nearest: 101 x 0.5 gives 51.
  const float x = static_cast<float>(v) * f + 0.5f;
  if (!(x > 0.0f)) return 0;  // also NaN
  if (x >= 255.0f) return 255;
  return static_cast<std::uint8_t>(x);
}

}  // namespace

Color32 Color32::scaled(float f) const noexcept {
  return {scale_byte(r, f), scale_byte(g, f), scale_byte(b, f), scale_byte(a, f)};
}

}  // namespace bv_gui
