#include "bv_engine/window/event_loop.hpp"

#include <atomic>

#include <SDL.h>
#include <fmt/format.h>

namespace bv_engine::window {

namespace {

std::atomic<bool> g_running{false};

// Idle waits are short so a pending redraw or exit is never held up for long.
constexpr int kWaitMs = 10;

}  // namespace

bool is_close(const SDL_Event& event) noexcept {
  return event.type == SDL_QUIT ||
         (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
}

tl::expected<void, std::string> run_handler(Handler& handler) {
  if (g_running.exchange(true)) return tl::unexpected(std::string("an event loop already runs in this process"));
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    g_running = false;
    return tl::unexpected(fmt::format("the window system cannot start: {}", SDL_GetError()));
  }
  EventLoop loop;
  handler.resumed(loop);
  SDL_Event event;
  while (!loop.exiting()) {
    bool any = loop.redraw_requested() ? SDL_PollEvent(&event) != 0 : SDL_WaitEventTimeout(&event, kWaitMs) != 0;
    while (any && !loop.exiting()) {
      if (event.type == SDL_MOUSEMOTION && (event.motion.xrel != 0 || event.motion.yrel != 0))
        handler.mouse_motion(loop, event.motion.xrel, event.motion.yrel);
      handler.window_event(loop, event);
      any = SDL_PollEvent(&event) != 0;
    }
    if (!loop.exiting() && loop.take_redraw()) handler.redraw(loop);
  }
  handler.exiting(loop);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_running = false;
  return {};
}

}  // namespace bv_engine::window
