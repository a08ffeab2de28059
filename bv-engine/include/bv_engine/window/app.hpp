// The game window: owns the engine and, while a window exists, the window's drawing state. It
// routes keyboard, mouse and window events to the menus and the engine's input, and on every
// redraw runs one frame: engine ticks, drawing, presentation and frame pacing by
// "video.max_fps" and vertical sync. Everything runs on the engine thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <SDL_events.h>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/frame/driver.hpp"
#include "bv_engine/frame/settings.hpp"
#include "bv_engine/window/event_loop.hpp"
#include "bv_engine/window/gpu_window.hpp"
#include "bv_engine/window/icon.hpp"
#include "bv_engine/window/pacing.hpp"
#include "bv_engine/window/play_trace.hpp"

namespace bv_engine::app {

// How the game holds the mouse: grabbed in place (relative motion) or confined to the window
// (motion read from the cursor's offset from the centre).
enum class Capture : std::uint8_t { Locked, Confined };
const char* name(Capture capture) noexcept;

// Where a window in a window sits and how large it is; kept across fullscreen switches and
// hand-overs between the launcher's phases.
struct Placement {
  std::optional<std::pair<int, int>> position;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Opens the game's window for the engine's video fields: a window of video_width x
// video_height, or borderless fullscreen. A size or mode the window system refuses falls back
// to a window of 1280 x 720 and then of 800 x 600; only when none opens is there an error.
[[nodiscard]] tl::expected<icon::Window, std::string> open_game_window(host::Video& video, log::Logger& log,
                                                                       const Placement& placement);

// Applies the video fields to an open window: borderless fullscreen, or a window of the
// fields' size at its kept position. A refused fullscreen switch leaves the window in a window
// and clears the fullscreen field; a size the system does not give is taken into the fields.
void apply_video(host::Video& video, log::Logger& log, SDL_Window* window, const Placement& placement);

class App {
 public:
  App(engine::Engine engine, std::filesystem::path assets, bool dev_mission);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Creates the window (or adopts `pending_window`) and its drawing state; nothing when it
  // exists. A window or GPU failure is returned as the message that stops the program.
  [[nodiscard]] tl::expected<void, std::string> resumed(window::EventLoop& loop);
  void window_event(window::EventLoop& loop, const SDL_Event& event);
  // One frame (a redraw request).
  void frame(window::EventLoop& loop);
  // Relative mouse motion from the loop.
  void mouse_motion(double dx, double dy);
  // A motion delta as the engine's mouse axes, scaled by "input.mouse_scale" (0.01..4, 0.25
  // when unset).
  void mouse_axes(double dx, double dy);
  void update_capture();
  // Tears the drawing state down and gives the window back; none without one.
  std::optional<icon::Window> take_window();

  // Whether the menus own the keyboard and mouse now: whenever they are drawn.
  bool menu_takes_input();

  engine::Engine& engine() noexcept { return engine_; }
  const std::filesystem::path& assets() const noexcept { return assets_; }
  bool has_window() const noexcept { return gfx_ != nullptr; }
  std::optional<Capture> capture() const noexcept { return capture_; }
  // The size frames are drawn at; (0, 0) without a window.
  std::array<std::uint32_t, 2> drawn_size() const noexcept;
  const std::string& shown_title() const noexcept { return shown_title_; }
  // The frame driver while a window exists.
  const frame::Frontend* frontend() const noexcept;

  // A window handed over by the launcher; `resumed` adopts it.
  std::optional<icon::Window> pending_window;
  Placement placement;

 private:
  struct Gfx;
  void key(const SDL_Event& event);
  // Draws at the window's drawable size from this frame on.
  void fit_window();
  // The development camera of a --mission run under its held keys, with the listener at it.
  void steer_dev_camera(float frame_ms);
  void draw(float frame_ms);
  // The first start's software profile: lowers the render scale while the game's frames take
  // longer than the profile's budget.
  void govern_render_scale(float frame_ms);
  void screenshot(const bv_render::gpu::Texture& texture);
  void pace();
  void step(float frame_ms);
  void set_title();
  void track_placement(const SDL_Event& event);

  engine::Engine engine_;
  std::unique_ptr<Gfx> gfx_;
  window::Clock::time_point last_frame_;
  std::optional<window::Clock::time_point> next_frame_due_;
  std::filesystem::path assets_;
  std::string shown_title_;
  std::uint32_t frame_repeat_ = 1;
  std::uint32_t repeats_left_ = 0;
  bool dev_mission_ = false;
  bool right_held_ = false;
  bool focused_ = true;
  std::optional<Capture> capture_;
  std::optional<PlayTrace> trace_ = PlayTrace::from_environment();
  std::optional<frame::ScaleGovernor> scale_governor_;
};

}  // namespace bv_engine::app
