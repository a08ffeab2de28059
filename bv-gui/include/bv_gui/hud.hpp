// Pure formulas shared by the HUD painter and the engine code that fills the HUD view: the
// radar mapping, the clock text and the distance fade of name tags.
#pragma once

#include <cstdint>
#include <string>

namespace bv_gui::hud {

struct RadarView {
  std::int32_t center_dx = -2;  // subtracted from the radar centre's x
  std::int32_t center_dy = -1;  // subtracted from the radar centre's y
  std::int32_t blip_size = 8;   // size unit of blips
  std::int32_t reserved = 8;    // not read by the formulas
  float range = 260.0f;         // world distance at which a blip reaches the edge
  float exponent = 0.67f;       // compression exponent of distances
  float scale = 0.8f;           // fraction of the half-width the radar uses
};

struct RadarPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// Where a world offset (dx, dy) from the player's tank lies on a radar of width x height,
// for a heading in degrees (0 along +y, 90 along +x). Offsets beyond the range sit on its edge;
// nearer ones are pushed outwards by the exponent.
RadarPoint radar_point(const RadarView& view, std::int32_t width, std::int32_t height, float heading,
                       float dx, float dy);

// "hh:mm:ss" from an hour on (or when forced), "ss" in the first minute of an hour unless
// `no_short`, else "mm:ss". Negative counts are 0.
std::string hud_clock_text(std::int32_t seconds, bool no_short, bool force_hours);

// 1 nearer than fade_start x visible distance, then falling linearly to 0 at the visible
// distance.
float shape_name_opacity(float distance, float visible_distance, float fade_start);

// The HUD's pixels per point for a target of width x height pixels and the HUD size setting:
// clamp(size, 0.5, 1.5) x max(min(width / 960, height / 720), 0.5); a NaN ratio is ignored by
// the minimum, and a size that is not a number counts as 1. At size 1 a 960 x 720 target draws
// one point per pixel.
float scaled_pixels_per_point(float width, float height, float hud_size);

}  // namespace bv_gui::hud
