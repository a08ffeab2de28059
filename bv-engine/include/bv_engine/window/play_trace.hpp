// The play trace: with BV_PLAY_TRACE=FILE in the environment the game window appends one line
// of what a scripted player needs to see to FILE, at most ten a second and at once when the
// screen, the tutorial slide or its turn, the capture or the phase changes. Off (and free) without the variable.
//
// A line is "key=value" words separated by blanks, in this order:
//   t (seconds since start) frame (frames drawn) size (drawable WxH) screen (menu screen, or
//   "game") canvas (canvas content, "-" for none) captured (0/1) focus (0/1) slide (tutorial
//   slide shown, 0 elsewhere) turn (who turns the tutorial's page now: "press" the player,
//   "show" the slide show after a slide's rest, "-" nobody) phase (menu, loading, play, dead,
//   results) clock (round seconds shown, -1 hidden) then, while the player has a tank: tank (id)
//   tank_length (its hull's length) x y z heading (degrees, 0 = +y, clockwise) turret
//   (normalised yaw -1..1) pitch (normalised) health (the hull's damage capacity left) ammo
//   weapon (projectile name, "-" for the standard shot) shots (shots fired) shot_sounds (of
//   them, those whose sound started) and always: projectiles (alive in the world) own_shots
//   (the player's alive) others (other tanks alive) near (distance to the nearest, -1 without)
//   near_bearing (degrees from the hull's forward, clockwise) near_health weak weak_bearing
//   weak_health (the other tank with the least health within 60 m) pad pad_bearing (the
//   nearest weapon power-up pad that is on); on a client of a server elsewhere, once a snapshot
//   brought the server's image of the player's tank: server_x server_y server_heading
//   server_turret server_shots (that image's x, y, heading, turret and shots); then score kills
//   deaths (the player's row of the list, else the solo score with the kills and deaths the
//   in-process rules count for the player; "-" when unknown); on a client of a server elsewhere
//   correction_max shots_confirmed (of the prediction) and, written by PlayTrace, drawn_jump (the
//   largest jump so far of the player's drawn tank between two frames beyond what its speed
//   explains, m; "-" before two frames could be compared). Texts have blanks and "=" replaced by "_".
// Engine thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <bv_assets/math.hpp>

#include "bv_engine/engine/engine.hpp"

namespace bv_engine::app {

struct TraceWindow {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool captured = false;
  bool focused = false;
};

// One line of the trace (no line break) for the engine's state now.
std::string trace_line(engine::Engine& engine, const TraceWindow& window, double seconds, std::uint64_t frame);

class PlayTrace {
 public:
  // The trace named by BV_PLAY_TRACE; none when it is unset or empty. A file that cannot be
  // opened is reported on standard error once and leaves the trace off.
  static std::optional<PlayTrace> from_environment();
  explicit PlayTrace(std::FILE* file) : file_(file, &std::fclose) {}

  // Called once a frame: writes a line when 100 ms passed since the last one or what the line
  // starts with (up to the clock) changed.
  void frame(engine::Engine& engine, const TraceWindow& window, double seconds);

 private:
  // The player's tank as the last frame drew it: its id, drawn place, velocity and game time (ms).
  struct DrawnTank {
    std::uint32_t tank = 0;
    bv_assets::math::Vec3 position;
    bv_assets::math::Vec3 velocity;
    double ms = 0.0;
  };
  void watch_drawn_tank(engine::Engine& engine);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::uint64_t frames_ = 0;
  double last_ = -1.0;
  std::string last_head_;
  std::optional<DrawnTank> drawn_;
  std::optional<float> drawn_jump_;
};

}  // namespace bv_engine::app
