/*
 * Runs the whole life of one SDL window: it opens the window, builds the surface, device and
 * frontend on it, then loops until the host asks to quit. A turn of the loop drains the events,
 * steps the engine, draws and presents when the window is visible, and sleeps for what is left of
 * the frame's period. Failures while setting up are returned as text, while a failed present or
 * screenshot is only logged and the loop goes on.
 */
#include "bv_engine/window/frame_window.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include <bv_base/legacy.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/surface.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/client/input.hpp"
#include "bv_engine/console/stop.hpp"
#include "bv_engine/frame/frontend.hpp"
#include "bv_engine/frame/screenshot.hpp"
#include "bv_engine/frame/view.hpp"
#include "bv_engine/input/input.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_engine/window/icon.hpp"

namespace bv_engine::window {
namespace {

using Clock = std::chrono::steady_clock;

// Built only after the video subsystem has started, so its destructor gives back exactly that
// start, with or without a window. It is the first of the graphics locals and so the last to be
// destroyed, after the frontend, device and surface that draw in the window.
struct SdlWindow {
  SDL_Window* window = nullptr;
  ~SdlWindow() {
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

// The wait after a frame: the frame-rate cap of "video.max_fps" (20..1000; 60 for 0 or none;
// no cap below 0), and a tenth of a second while the window is hidden, so a hidden window never
// spins.
Clock::duration frame_period(engine::Engine& engine, bool hidden) {
  if (hidden) return std::chrono::milliseconds(100);
  const double max_fps = bv_base::legacy::atof(frame::prefs_of(engine.host)("video.max_fps"));
  if (max_fps < 0.0) return Clock::duration::zero();
  // A setting of 144 gives a period of about 6.9 ms; a setting of 5 is raised to 20 and gives 50
  // ms.
  const double target = max_fps > 0.0 ? std::clamp(max_fps, 20.0, 1000.0) : 60.0;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / target));
}

void key_event(engine::Engine& engine, const SDL_KeyboardEvent& key) {
  // Repeats of a held key pass through as further presses. Keys without a name, and events that
  // come while there is no client, are dropped.
  if (key.repeat && key.state == SDL_RELEASED) return;
  auto* client = client::client_of(engine.host);
  const auto name = input::key_name(key.keysym.scancode);
  if (client && name) client::input::key(*client, *name, key.state == SDL_PRESSED, std::nullopt);
}

}  // namespace

tl::expected<void, std::string> run_frame_window(engine::Engine& engine, const std::optional<std::string>& local_mission) {
  auto& host = engine.host;
  // Set before the subsystem starts, because SDL would otherwise install its own handlers for
  // interrupt and terminate signals.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return tl::unexpected(fmt::format("window: {}", SDL_GetError()));
  SdlWindow sdl;
  const std::uint32_t width = std::max<std::uint32_t>(host.video.video_width, 1);
  const std::uint32_t height = std::max<std::uint32_t>(host.video.video_height, 1);
  sdl.window = SDL_CreateWindow(host.video.video_title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                static_cast<int>(width), static_cast<int>(height), SDL_WINDOW_OPENGL);
  if (!sdl.window) return tl::unexpected(fmt::format("window: {}", SDL_GetError()));
  icon::set_window_icon(sdl.window);

  auto surface = bv_render::gpu::WindowSurface::create(sdl.window);
  if (!surface) return tl::unexpected(fmt::format("graphics: cannot draw in the window: {}", surface.error()));
  auto instance = bv_render::gpu::instance();
  auto gpu = bv_render::gpu::gpu(surface->get(), instance);
  if (!gpu) return tl::unexpected(fmt::format("graphics: {}", gpu.error()));
  auto& device = *gpu->device;
  if (auto configured = (*surface)->configure(device, width, height); !configured)
    return tl::unexpected(fmt::format("graphics: {}", configured.error()));
  auto frontend = frame::Frontend::create(device, bv_render::gpu::WindowSurface::format(), host.fs.root(), false);
  if (!frontend) return tl::unexpected(frontend.error());

  if (local_mission && !local_mission->empty()) shell::launch_local(host, *local_mission);

  auto last_frame = Clock::now();
  bool hidden = false;
  while (true) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) host.quit = true;
      if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_HIDDEN || event.window.event == SDL_WINDOWEVENT_MINIMIZED) hidden = true;
        if (event.window.event == SDL_WINDOWEVENT_SHOWN || event.window.event == SDL_WINDOWEVENT_RESTORED ||
            event.window.event == SDL_WINDOWEVENT_EXPOSED)
          hidden = false;
        // The release of a key let go in another window never arrives here, so held input is
        // released now or it would stay pressed.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
          if (auto* client = client::client_of(host)) client::input::release_input(*client);
      }
      if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) key_event(engine, event.key);
    }
    const auto now = Clock::now();
    // Measured from start to start, so it includes the sleep of the turn before: about 100 ms for
    // each turn while hidden.
    const float frame_ms = std::chrono::duration<float, std::milli>(now - last_frame).count();
    last_frame = now;
    // The step runs for a hidden window too; only the drawing below is skipped.
    frontend->step(engine, frame_ms);
    console::take_stop(engine);
    // Tested after the step and the stop check, so a quit raised by either ends the loop before
    // another frame is drawn.
    if (host.quit) break;
    if (!hidden) {
      const auto* texture = (*surface)->current_texture();
      if (texture) {
        frontend->draw(engine, {device, *texture, texture->width(), texture->height()}, frame_ms);
        auto* client = client::client_of(host);
        if (client && !client->glue.screenshot_request.empty()) {
          // Read between draw and present, so the picture is the frame just drawn.
          auto pixels = bv_render::gpu::read_rgba(device, *texture, texture->width(), texture->height());
          if (pixels) {
            frame::save_screenshot(host, *pixels, texture->width(), texture->height());
          } else {
            // Taking the name also empties the request, so a failed read is reported once and not
            // tried again on the next frame.
            const auto name = std::exchange(client->glue.screenshot_request, std::string());
            host.log.warn(fmt::format("screenShot({}): {}", name, pixels.error()));
          }
        }
        if (auto shown = (*surface)->present(device); !shown) host.log.error(fmt::format("graphics: {}", shown.error()));
      }
    }
    // Counted from the start of the frame, so the work is part of the period: at 60 fps, 10 ms of
    // work leaves about 6.7 ms of sleep. A frame that overran does not sleep, and its lateness is
    // not carried over to the next.
    const auto due = now + frame_period(engine, hidden);
    if (due > Clock::now()) std::this_thread::sleep_until(due);
  }
  engine.shutdown();
  // Lets the device finish its submitted work before the locals that own it are destroyed on
  // return.
  device.wait_idle();
  return {};
}

}  // namespace bv_engine::window
