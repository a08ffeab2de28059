/*
 * Works out how long a frame stays up: as a number of display refreshes under vsync, or as a due
 * time without it. With no cap, neither applies.
 */
#include "bv_engine/window/pacing.hpp"

#include <algorithm>
#include <cmath>

namespace bv_engine::window {

double refresh_hz(std::optional<std::uint32_t> millihertz) noexcept {
  if (!millihertz) return 60.0;
  return std::clamp(static_cast<double>(*millihertz) / 1000.0, 30.0, 500.0);
}

std::optional<double> target_fps(double max_fps, double refresh) noexcept {
  if (max_fps > 0.0) return std::clamp(max_fps, 20.0, 1000.0);
  if (max_fps < 0.0) return std::nullopt;
  return refresh;
}

// At 240 Hz a target of 60 gives 4 refreshes; at 144 Hz it gives 2, so 72 fps. A target within 5%
// of the refresh counts as equal.
std::uint32_t frame_repeat(std::optional<double> target, double refresh) noexcept {
  if (!target || *target >= 0.95 * refresh) return 1;
  const double repeats = std::clamp(std::round(refresh / *target), 1.0, 8.0);
  return static_cast<std::uint32_t>(repeats);
}

Clock::time_point next_due(std::optional<Clock::time_point> due, Clock::time_point now, double target) noexcept {
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / target));
  Clock::time_point next = due.value_or(now) + period;
  // More than a period late, the schedule restarts from now, so missed frames cause no burst.
  if (next + period < now) next = now + period;
  return next;
}

Pace pace(double max_fps, std::optional<std::uint32_t> millihertz, bool vsync,
          std::optional<Clock::time_point> due, Clock::time_point now) noexcept {
  const double refresh = refresh_hz(millihertz);
  const auto target = target_fps(max_fps, refresh);
  if (!target) return {};
  if (vsync) return {frame_repeat(target, refresh), std::nullopt};
  return {1, next_due(due, now, *target)};
}

}  // namespace bv_engine::window
