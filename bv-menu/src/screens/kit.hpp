// Drawing helpers the kit's modules share: colour arithmetic and cut-corner outlines.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bv_gui/color.hpp"
#include "bv_gui/geom.hpp"

namespace bv_menu::screens::gfx::kit {

using bv_gui::Color32;
using bv_gui::Rect;
using bv_gui::Vec2;

// The steel texture's mean grey level.
inline constexpr float kSteelMean = 0.88f;

inline std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

inline Color32 lerp(Color32 a, Color32 b, float t) {
  return {channel(a.r + (b.r - a.r) * t), channel(a.g + (b.g - a.g) * t), channel(a.b + (b.b - a.b) * t),
          channel(a.a + (b.a - a.a) * t)};
}

// A tint over the steel texture, whose mean is 0.88: brightened so the surface averages to it.
inline Color32 steel_tint(Color32 c) {
  const auto up = [](std::uint8_t v) { return channel(std::min(std::round(v / kSteelMean), 255.0f)); };
  return {up(c.r), up(c.g), up(c.b), c.a};
}

inline Color32 u32(std::uint32_t c) { return Color32::from_u32(c); }

// The octagon of the rect with its corners cut by c.
inline std::vector<Vec2> octagon(const Rect& r, float c) {
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
  return {{x0 + c, y0}, {x1 - c, y0}, {x1, y0 + c}, {x1, y1 - c},
          {x1 - c, y1}, {x0 + c, y1}, {x0, y1 - c}, {x0, y0 + c}};
}
inline std::vector<Vec2> top_edge(const Rect& r, float c) {
  return {{r.min.x, r.min.y + c}, {r.min.x + c, r.min.y}, {r.max.x - c, r.min.y}, {r.max.x, r.min.y + c}};
}
inline std::vector<Vec2> bottom_edge(const Rect& r, float c) {
  return {{r.min.x, r.max.y - c}, {r.min.x + c, r.max.y}, {r.max.x - c, r.max.y}, {r.max.x, r.max.y - c}};
}
// The largest cut up to `cut` that keeps the rect's octagon from folding.
inline float clamp_cut(const Rect& r, float cut) { return std::min({cut, r.width() / 2.0f, r.height() / 2.0f}); }
inline Rect shrink(const Rect& r, float by) { return r.expand(-by); }
inline Rect moved(const Rect& r, Vec2 by) { return {r.min + by, r.max + by}; }


// A colour made darker (t < 0) or lighter towards white (t >= 0), opaque.
inline Color32 shade(Color32 c, float t) {
  const auto one = [t](std::uint8_t v) {
    return channel(t < 0.0f ? std::round(v * (1.0f + t)) : std::round(v + (255.0f - v) * t));
  };
  return {one(c.r), one(c.g), one(c.b), 255};
}

}  // namespace bv_menu::screens::gfx::kit
