// Frame pacing of the game window: the frame-rate cap from "video.max_fps" and the monitor's
// refresh rate, as repeated presents under vertical sync or as a sleep deadline without it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace bv_engine::window {

using Clock = std::chrono::steady_clock;

// The refresh rate counted with: a monitor's rate in millihertz clamped to 30..500 Hz; 60 Hz
// when there is no monitor or it reports no rate.
double refresh_hz(std::optional<std::uint32_t> millihertz) noexcept;

// The frames per second aimed at: max_fps above 0 clamped to 20..1000, the refresh rate for 0;
// none (unlimited) below 0.
std::optional<double> target_fps(double max_fps, double refresh) noexcept;

// Presents per drawn frame under vertical sync: 1 when the target is at least 95 % of the
// refresh rate (or unlimited), else refresh / target rounded (halves away from zero), 1..8.
std::uint32_t frame_repeat(std::optional<double> target, double refresh) noexcept;

// The deadline of the next frame without vertical sync: one period after the last deadline
// (or `now`), but never more than one period behind `now`, so a late frame builds no backlog.
Clock::time_point next_due(std::optional<Clock::time_point> due, Clock::time_point now, double target) noexcept;

// What the window does after a frame.
struct Pace {
  std::uint32_t frame_repeat = 1;
  std::optional<Clock::time_point> next_frame_due;  // sleep until then; none: no waiting
};

// One frame's pacing from the preference text of "video.max_fps", the monitor and vsync.
Pace pace(double max_fps, std::optional<std::uint32_t> millihertz, bool vsync,
          std::optional<Clock::time_point> due, Clock::time_point now) noexcept;

}  // namespace bv_engine::window
