/*
 * Stateless calculations for a heads-up display: a radar position, a clock text, a fade factor and
 * a display scale, each worked out from its arguments alone.
 */
#include "bv_gui/hud.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "bv_base/angle.hpp"

namespace bv_gui::hud {

RadarPoint radar_point(const RadarView& view, std::int32_t width, std::int32_t height, float heading,
                       float dx, float dy) {
  const float range_sq = view.range * view.range;
  float d_sq = dx * dx + dy * dy;
  // Points beyond the range are pulled in to the rim.
  if (!std::isnan(range_sq)) d_sq = std::min(d_sq, range_sq);
  const float k = 1.0f / std::pow(view.range, view.exponent);
  // The 0.01 keeps the base above zero. With exponent 1, range 100 and distance 50, l * k is about
  // 0.5, so at width 200 and scale 1 the point lies 50 from the centre.
  const float l = std::pow(d_sq + 0.01f, view.exponent / 2.0f);
  const float r = static_cast<float>(width) * (l * k) * 0.5f * view.scale;
  const float bearing = std::atan2(dx, dy) * 57.29578f;
  const float a = (bearing - heading) * bv_base::angle::kDegToRad;
  // Halves by integer division towards zero; the sums wrap rather than overflow.
  const auto cx = static_cast<std::int32_t>(static_cast<std::uint32_t>(width / 2) - static_cast<std::uint32_t>(view.center_dx));
  const auto cy = static_cast<std::int32_t>(static_cast<std::uint32_t>(height / 2) - static_cast<std::uint32_t>(view.center_dy));
  return {static_cast<float>(cx) + std::sin(a) * r, static_cast<float>(cy) - std::cos(a) * r};
}

std::string hud_clock_text(std::int32_t seconds, bool no_short, bool force_hours) {
  const std::int32_t s = std::max(seconds, 0);
  const std::int32_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
  if (s >= 3600 || force_hours) return fmt::format("{:02}:{:02}:{:02}", h, m, sec);
  // 45 seconds gives "45", or "00:45" with no_short.
  if (!no_short && s % 3600 < 60) return fmt::format("{:02}", sec);
  return fmt::format("{:02}:{:02}", m, sec);
}

float shape_name_opacity(float distance, float visible_distance, float fade_start) {
  const float start = fade_start * visible_distance;
  if (distance < start) return 1.0f;
  // Visible to 1000 with the fade from 0.5, a distance of 750 gives 0.5. The tiny minimum prevents
  // division by zero when both distances meet.
  return std::clamp(1.0f - (distance - start) / std::max(visible_distance - start, 0.000001f), 0.0f, 1.0f);
}

float scaled_pixels_per_point(float width, float height, float hud_size) {
  const float size = std::isnan(hud_size) ? 1.0f : std::clamp(hud_size, 0.5f, 1.5f);
  return size * std::fmax(std::fmin(width / 960.0f, height / 720.0f), 0.5f);
}

}  // namespace bv_gui::hud
