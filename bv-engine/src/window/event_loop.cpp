/*
 * Starts SDL's video and runs the loop that feeds events to a Handler and lets it redraw on
 * request. DisplayHold keeps video started without a loop. Both go through start_video, which
 * picks the driver from the display variables first, so a missing display becomes an error that
 * explains itself. SDL counts the starts of a subsystem, so each successful one is matched by one
 * quit.
 */
#include "bv_engine/window/event_loop.hpp"

#include <atomic>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>

namespace bv_engine::window {

namespace {

std::atomic<bool> g_running{false};

// Idle waits are short so a pending redraw or exit is never held up for long.
constexpr int kWaitMs = 10;

constexpr std::string_view kHeadlessModes =
    "run a mode that needs no display: --dedicated (a game server), --master (a master server) or "
    "--import DIR (an import)";


// SDL would fall back to its off-screen driver without a display: the drivers are chosen from
// the environment instead, unless SDL_VIDEODRIVER chooses them.
[[nodiscard]] tl::expected<void, std::string> choose_video_driver() {
  if (env_set("SDL_VIDEODRIVER")) return {};
  const bool x11 = env_set("DISPLAY");
  const bool wayland = env_set("WAYLAND_DISPLAY");
  if (!x11 && !wayland)
    return tl::unexpected(fmt::format(
        "no display: DISPLAY and WAYLAND_DISPLAY are not set, so the game has no window to open. Start it "
        "in a desktop session, or {}",
        kHeadlessModes));
  // SDL tries the listed drivers in order, so with both displays set X11 comes first.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
  return {};
}

// The display variables as set, for a message.
std::string display_names() {
  std::string names;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!env_set(name)) continue;
    if (!names.empty()) names += ", ";
    names += fmt::format("{}={}", name, std::getenv(name));
  }
  // The driver is named only when no display variable is set.
  if (names.empty() && env_set("SDL_VIDEODRIVER")) names = fmt::format("SDL_VIDEODRIVER={}", std::getenv("SDL_VIDEODRIVER"));
  return names;
}

[[nodiscard]] tl::expected<void, std::string> start_video() {
  if (auto chosen = choose_video_driver(); !chosen) return chosen;
  // Leaves SIGINT and SIGTERM to the program; SDL would turn them into quit events. It must be set
  // before the start.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return tl::unexpected(fmt::format("the display refused the game's window ({}: {}). Check that the display "
                                      "runs and that this user may open windows on it, or {}",
                                      display_names(), SDL_GetError(), kHeadlessModes));
  return {};
}

}  // namespace

tl::expected<DisplayHold, std::string> DisplayHold::open() {
  if (auto started = start_video(); !started) {
    // Nothing else of SDL runs yet: what the failed start made (its hints, its bus link) goes.
    SDL_Quit();
    return tl::unexpected(started.error());
  }
  DisplayHold display;
  display.held_ = true;
  return display;
}

// The moved-from hold gives up its claim, so video is quit once and not twice.
DisplayHold::DisplayHold(DisplayHold&& other) noexcept : held_(std::exchange(other.held_, false)) {}

DisplayHold::~DisplayHold() {
  if (held_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool env_set(const char* name) noexcept {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset.
  return value != nullptr && *value != '\0';
}

bool is_close(const SDL_Event& event) noexcept {
  return event.type == SDL_QUIT ||
         (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

tl::expected<void, std::string> run_handler(Handler& handler) {
  // The exchange checks and claims in one step, so two threads cannot both start a loop.
  if (g_running.exchange(true)) return tl::unexpected(std::string("an event loop already runs in this process"));
  if (auto started = start_video(); !started) {
    // Frees the claim, so a later call can try again.
    g_running = false;
    return started;
  }
  EventLoop loop;
  handler.resumed(loop);
  SDL_Event event;
  while (!loop.exiting()) {
    // With a redraw waiting, events are only polled; otherwise the loop sleeps until one arrives
    // or 10 ms pass.
    bool any = loop.redraw_requested() ? SDL_PollEvent(&event) != 0 : SDL_WaitEventTimeout(&event, kWaitMs) != 0;
    // Empties the queue before drawing, so a burst of events costs one frame.
    while (any && !loop.exiting()) {
      // Movement is reported here first, then the same event goes to window_event.
      if (event.type == SDL_MOUSEMOTION && (event.motion.xrel != 0 || event.motion.yrel != 0))
        handler.mouse_motion(loop, event.motion.xrel, event.motion.yrel);
      handler.window_event(loop, event);
      any = SDL_PollEvent(&event) != 0;
    }
    if (!loop.exiting() && loop.take_redraw()) handler.redraw(loop);
  }
  // Runs before video ends, while the handler can still release its window.
  handler.exiting(loop);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_running = false;
  return {};
}

}  // namespace bv_engine::window
