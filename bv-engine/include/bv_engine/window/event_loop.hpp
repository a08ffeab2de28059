// The window library's event loop on the calling thread: SDL's events go to one handler, which
// asks for redraws and for the loop's end.
#pragma once

#include <string>

#include <SDL_events.h>
#include <tl/expected.hpp>

namespace bv_engine::window {

class EventLoop {
 public:
  // The loop ends after the event being handled.
  void exit() noexcept { exit_ = true; }
  bool exiting() const noexcept { return exit_; }
  // The handler's `redraw` runs once the pending events are handled.
  void request_redraw() noexcept { redraw_ = true; }
  bool redraw_requested() const noexcept { return redraw_; }
  // Takes the pending redraw request.
  bool take_redraw() noexcept {
    const bool r = redraw_;
    redraw_ = false;
    return r;
  }

 private:
  bool exit_ = false;
  bool redraw_ = false;
};

// The callbacks of the loop, all on its thread.
class Handler {
 public:
  virtual ~Handler() = default;
  // Once, when the loop starts: windows may be made from here on.
  virtual void resumed(EventLoop& loop) = 0;
  // Every SDL event; SDL_QUIT counts as closing the window.
  virtual void window_event(EventLoop& loop, const SDL_Event& event) = 0;
  // A requested redraw.
  virtual void redraw(EventLoop& loop) = 0;
  // Relative mouse motion in device units (also while the cursor is grabbed).
  virtual void mouse_motion(EventLoop&, double /*dx*/, double /*dy*/) {}
  // The loop is ending.
  virtual void exiting(EventLoop&) {}
};

// Starts SDL's video, runs the handler until it asks the loop to exit, then stops the video
// again. Fails with the library's message when the video cannot start, or when a loop already
// runs in this process.
[[nodiscard]] tl::expected<void, std::string> run_handler(Handler& handler);

// SDL's video held open for the windowed game on a display a player can see. Without
// SDL_VIDEODRIVER set, only the drivers of the display the environment names are tried (DISPLAY:
// X11, WAYLAND_DISPLAY: Wayland), so a session without one fails here instead of drawing into
// an invisible off-screen window. Fails with a message that says what is missing and which
// modes run without a display.
class DisplayHold {
 public:
  [[nodiscard]] static tl::expected<DisplayHold, std::string> open();
  DisplayHold(DisplayHold&& other) noexcept;
  DisplayHold& operator=(DisplayHold&&) = delete;
  DisplayHold(const DisplayHold&) = delete;
  ~DisplayHold();

 private:
  DisplayHold() = default;
  bool held_ = false;
};

// Whether the environment variable is set to a text that is not empty.
bool env_set(const char* name) noexcept;

// Whether the event closes the window (the window's close button, or the session's quit).
bool is_close(const SDL_Event& event) noexcept;

}  // namespace bv_engine::window
