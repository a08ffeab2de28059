/*
 * Runs the game in an SDL window: it opens or takes over the window, turns events into game or
 * menu input, and steps and draws the engine frame by frame. resumed builds the Gfx, and until
 * then the entry points for frames and input return early. window_event and mouse_motion change
 * the focus, button and capture state that later frames use. frame then steps the engine, checks
 * for quit, applies changed video settings, updates the capture, draws and paces. Settings and
 * window are matched in both directions: the settings are applied to the window, and a size the
 * window ends up with is written back to host.video.
 */
#include "bv_engine/window/app.hpp"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>

#include "bv_base/legacy.hpp"
#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/client/input.hpp"
#include "bv_engine/console/stop.hpp"
#include "bv_engine/frame/screenshot.hpp"
#include "bv_engine/frame/settings.hpp"
#include "bv_engine/input/input.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_engine/session/link_lease.hpp"
#include "bv_engine/host/video.hpp"

namespace bv_engine::app {

namespace {

// Without a shell the default preferences stand in, so mouse_axes and pace need no check of their
// own.
const bv_shell::prefs::PrefValues& prefs(const shell::Shell* shell) {
  return shell ? shell->prefs.values() : bv_shell::prefs::default_prefs();
}

// The refresh rate of the window's monitor in millihertz; none when it reports none.
std::optional<std::uint32_t> monitor_millihertz(SDL_Window* window) {
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_DisplayMode mode;
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.refresh_rate <= 0) return std::nullopt;
  // SDL gives whole hertz here, so 60 becomes 60000.
  return static_cast<std::uint32_t>(mode.refresh_rate) * 1000u;
}

// The monitor's desktop size and its modes, sorted by width then height, without duplicates.
void read_monitor(host::Video& video, SDL_Window* window) {
  const int display = SDL_GetWindowDisplayIndex(window);
  // Without a display index the earlier size and mode list stay as they were; a failed desktop
  // query below stores 0 x 0 instead.
  if (display < 0) return;
  SDL_DisplayMode desktop;
  video.desktop_size = SDL_GetDesktopDisplayMode(display, &desktop) == 0
                                ? host::DisplayMode{static_cast<std::uint32_t>(std::max(desktop.w, 0)),
                                                    static_cast<std::uint32_t>(std::max(desktop.h, 0))}
                                : host::DisplayMode{0, 0};
  std::vector<host::DisplayMode> modes;
  const int count = SDL_GetNumDisplayModes(display);
  // SDL returns a negative count on failure, so the loop is skipped and the mode list ends up
  // empty.
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w > 0 && mode.h > 0)
      modes.push_back({static_cast<std::uint32_t>(mode.w), static_cast<std::uint32_t>(mode.h)});
  }
  std::sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
    return std::pair(a.width, a.height) < std::pair(b.width, b.height);
  });
  // unique only drops equal neighbours, so the sort has to come first. SDL lists a size once for
  // each refresh rate, so 1920 x 1080 at 60 and at 144 Hz becomes one entry.
  modes.erase(std::unique(modes.begin(), modes.end()), modes.end());
  video.display_modes = std::move(modes);
}

// The text a key press types, for the chat line: printable ASCII of the key, shifted letters
// in capitals.
std::optional<std::string> key_text(const SDL_Keysym& key) {
  // A key held with Ctrl, Alt or GUI counts as a shortcut and types nothing.
  if ((key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0) return std::nullopt;
  // SDL key codes of printable keys are their ASCII codes. Enter (13) falls below the range,
  // Delete (127) above it, and arrows and function keys carry a high bit that puts them far above.
  if (key.sym < 32 || key.sym > 126) return std::nullopt;
  char c = static_cast<char>(key.sym);
  // For example a (97) becomes 97 - 97 + 65 = 65, which is A. Shift and Caps Lock together still
  // give a capital.
  if ((key.mod & (KMOD_SHIFT | KMOD_CAPS)) != 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return std::string(1, c);
}

}  // namespace

const char* name(Capture capture) noexcept { return capture == Capture::Locked ? "Locked" : "Confined"; }

// On success video describes the window that really opened. When every attempt fails, video is
// unchanged and the error of the first attempt is returned, since that one concerns the mode the
// settings asked for.
tl::expected<icon::Window, std::string> open_game_window(host::Video& video, log::Logger& log,
                                                         const Placement& placement) {
  icon::WindowAttrs attrs = icon::with_icon({video.video_title, video.video_width, video.video_height, std::nullopt, ""});
  attrs.graphics = true;
  // force_windowed overrides the fullscreen setting without changing it.
  attrs.fullscreen = video.fullscreen && !video.force_windowed;
  attrs.position = placement.position;
  auto window = icon::open_window(attrs);
  if (window) return window;
  // Fall back step by step: the same size in a window, then the common sizes.
  std::string first = window.error();
  // After a refused 1920 x 1080 fullscreen this tries a 1920 x 1080 window, then 1280 x 720, then
  // 800 x 600.
  const std::pair<std::uint32_t, std::uint32_t> fallbacks[] = {
      {video.video_width, video.video_height}, {1280, 720}, {800, 600}};
  for (const auto& [w, h] : fallbacks) {
    attrs.fullscreen = false;
    attrs.width = w;
    attrs.height = h;
    window = icon::open_window(attrs);
    if (window) {
      log.warn(fmt::format("video: {}; opened a {} x {} window instead", first, w, h));
      // The settings take over what was opened; otherwise the next apply_video would ask again for
      // the mode that was just refused.
      video.fullscreen = false;
      video.video_width = w;
      video.video_height = h;
      return window;
    }
  }
  return tl::unexpected(first);
}

// Brings an open window in line with the video settings, and writes back into them whatever the
// window system did not grant.
void apply_video(host::Video& video, log::Logger& log, SDL_Window* window, const Placement& placement) {
  if (video.fullscreen && !video.force_windowed) {
    // Desktop fullscreen keeps the monitor's current mode, so video_width and video_height play no
    // part on this path.
    if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) return;
    log.warn(fmt::format("video: fullscreen refused ({}); staying in a window", SDL_GetError()));
    // Cleared before going on, so the settings agree with the windowed path that follows.
    video.fullscreen = false;
  }
  // Has to be read before the next call, which clears the flag.
  const bool was_fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window, 0);
  SDL_SetWindowSize(window, static_cast<int>(video.video_width), static_cast<int>(video.video_height));
  // The remembered position is restored only on leaving fullscreen; a plain change of size leaves
  // the window where the player put it.
  if (was_fullscreen && placement.position)
    SDL_SetWindowPosition(window, placement.position->first, placement.position->second);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  if (w > 0 && h > 0 && (static_cast<std::uint32_t>(w) != video.video_width ||
                         static_cast<std::uint32_t>(h) != video.video_height)) {
    // Window managers may refuse a size (larger than the screen, tiled): keep what it gave.
    log.warn(fmt::format("video: {} x {} refused; the window is {} x {}", video.video_width,
                              video.video_height, w, h));
    video.video_width = static_cast<std::uint32_t>(w);
    video.video_height = static_cast<std::uint32_t>(h);
  }
}

// Owns the window and everything that draws in it. window is declared first, so the other members
// are destroyed before it.
struct App::Gfx {
  explicit Gfx(window::GpuWindow w) : window(std::move(w)) {}

  window::GpuWindow window;
  std::optional<frame::Frontend> frontend;
  // The window's keys, text and pointer for the menus; only with a menu bridge.
  std::optional<window::MenuInput> menu_input;

  // After take_window the frontend is already gone, so the context of the released window is not
  // touched again.
  ~Gfx() {
    // The frame driver's GPU objects live in the window's context.
    if (frontend) {
      window.device().make_current();
      frontend.reset();
    }
  }
};

namespace {

// The first start's video-card profile, once the window's renderer is known; whether it chose
// the software profile, whose render scale is then measured in play.
bool profile_video_card(shell::Shell* shell, const host::Video& video, log::Logger& log,
                        const bv_render::gpu::AdapterInfo& adapter) {
  // The exchange clears first_start before the profile is tried, so a later window in the same run
  // does not apply it again, whatever the outcome here.
  if (!shell || !std::exchange(shell->first_start, false)) return false;
  if (!frame::first_start_profile(shell->prefs, shell->start_defaults, adapter, video.video_width,
                                  video.video_height)) {
    return false;
  }
  log.info(fmt::format("Video card profile: software renderer {}: Classic look, no anisotropy, render scale {}",
                       adapter.name, shell->prefs.get("video.render_scale")));
  return true;
}

}  // namespace

// Opens no window; resumed does that once the event loop and SDL's video run.
App::App(engine::Engine engine, std::filesystem::path assets, bool dev_mission)
    : engine_(std::move(engine)), last_frame_(window::Clock::now()), assets_(std::move(assets)),
      dev_mission_(dev_mission) {}

// take_window frees the mouse and tears down the frontend in the right order; the window it
// returns is dropped at once.
App::~App() { (void)take_window(); }

std::array<std::uint32_t, 2> App::drawn_size() const noexcept {
  if (!gfx_) return {0, 0};
  return {gfx_->window.width(), gfx_->window.height()};
}

const frame::Frontend* App::frontend() const noexcept { return gfx_ && gfx_->frontend ? &*gfx_->frontend : nullptr; }

// The development view draws no menus, so they never take its input.
bool App::menu_takes_input() { return !dev_mission_ && frame::menus_in_frame(engine_.menu.get(), engine_.host.shell) != frame::Menus::None; }

// Everything is built in local objects and moved into gfx_ only once the frontend exists. A
// failure therefore leaves gfx_ empty, and frame and the event methods go on returning early. A
// second call with a window already open does nothing.
tl::expected<void, std::string> App::resumed(window::EventLoop& loop) {
  if (gfx_) return {};
  auto& host = engine_.host;
  icon::Window window;
  if (pending_window) {
    // A window handed over is used once: the exchange empties pending_window, so the next call
    // without a new one opens its own. It may come with another title, size or mode, hence the two
    // calls below.
    window = std::move(*std::exchange(pending_window, std::nullopt));
    SDL_SetWindowTitle(window.get(), host.video.video_title.c_str());
    apply_video(host.video, host.log, window.get(), placement);
  } else {
    auto opened = open_game_window(host.video, host.log, placement);
    if (!opened) return tl::unexpected("window: " + opened.error());
    window = std::move(*opened);
  }
  shown_title_ = host.video.video_title;
  // Needs the window before it is moved into the GpuWindow below.
  read_monitor(host.video, window.get());
  auto gpu = window::GpuWindow::open(std::move(window), host.video.vsync);
  if (!gpu) return tl::unexpected(fmt::format("graphics: cannot draw in the window: {}", gpu.error()));
  auto gfx = std::make_unique<Gfx>(std::move(*gpu));
  // The adapter is known only now that the device exists. The governor is created only for the
  // software profile, and govern_render_scale does nothing without it.
  if (profile_video_card(host.shell.part(), host.video, host.log, gfx->window.device().info())) scale_governor_.emplace();
  auto frontend = frame::Frontend::create(gfx->window.device(), bv_render::gpu::WindowSurface::format(), assets_,
                                          dev_mission_);
  if (!frontend) return tl::unexpected(frontend.error());
  gfx->frontend.emplace(std::move(*frontend));
  if (engine_.menu) gfx->menu_input.emplace();
  gfx_ = std::move(gfx);
  if (host.play.mission) {
    // With a mission already in play, the scene is marked dirty for the new frontend and a step of
    // 0 ms runs before the first frame. step dereferences gfx_, so this comes after the move
    // above.
    host.scene_dirty = true;
    step(0.0f);
  }
  loop.request_redraw();
  // The window was just set up from the current settings, so a change still flagged would only
  // apply them a second time.
  host.video.video_changed = false;
  // Restarts the clock after the slow setup, so the first frame does not count the loading time as
  // play time.
  last_frame_ = window::Clock::now();
  return {};
}

void App::track_placement(const SDL_Event& event) {
  if (!gfx_ || event.type != SDL_WINDOWEVENT) return;
  SDL_Window* window = gfx_->window.sdl();
  // Position and size in fullscreen are not remembered: placement holds what the window returns to
  // afterwards.
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return;
  if (event.window.event == SDL_WINDOWEVENT_MOVED) placement.position = std::pair(event.window.data1, event.window.data2);
  if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && event.window.data1 > 0 && event.window.data2 > 0) {
    placement.width = static_cast<std::uint32_t>(event.window.data1);
    placement.height = static_cast<std::uint32_t>(event.window.data2);
    // A window the player resized keeps that size in the settings for the next start.
    auto& host = engine_.host;
    auto* shell = host.shell.part();
    if ((placement.width != host.video.video_width || placement.height != host.video.video_height) && shell) {
      // The window already has this size, so the flag is put back to what it was before set_mode.
      // A resize is then not applied to the window again by frame, while a change that was already
      // waiting still is.
      const bool pending = host.video.video_changed;
      video::set_mode(host.video, shell->prefs, event.window.data1, event.window.data2, 0, 2);
      host.video.video_changed = pending;
    }
  }
}

void App::window_event(window::EventLoop& loop, const SDL_Event& event) {
  if (!gfx_) return;
  // Decided once for the whole event, so the menus and the game cannot both take the same key.
  const bool menu = menu_takes_input();
  auto& win = gfx_->window;
  if (gfx_->menu_input) {
    // The pointer is told of each event, even with no menu taking input, together with whether the
    // mouse is free.
    gfx_->menu_input->pointer.window_event(event, win.width(), win.height(), !capture_, menu);
    // Keys and text reach the menus only while they take the input.
    if (menu) gfx_->menu_input->collect(event);
  }
  track_placement(event);
  auto* client = client::client_of(engine_.host);
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (menu) {
        // The menus have the keys; a key the game saw go down still reaches it going up.
        if (event.type != SDL_KEYUP || !client) return;
        // A release is passed on only for a key the input state holds down. Without it, a key held
        // while a menu opens would stay pressed in the game.
        if (const auto code = input::keyboard_code(event.key.keysym.scancode);
            code && engine_.host.input.down(bv_gameplay::client::binds::Device::Keyboard, *code))
          client::input::key(*client, *code, false, std::nullopt);
        return;
      }
      key(event);
      return;
    case SDL_MOUSEWHEEL:
      // One wheel notch counts as 120, so half a notch on a smooth wheel gives 60.
      if (!menu && client) client::input::mouse_wheel(*client, event.wheel.preciseY * 120.0f);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (menu) return;
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      std::uint8_t button = 0;
      switch (event.button.button) {
        case SDL_BUTTON_LEFT: button = 0; break;
        // right_held_ is kept even without a client, because mouse_motion turns the development
        // camera by it.
        case SDL_BUTTON_RIGHT: button = 1; right_held_ = down; break;
        case SDL_BUTTON_MIDDLE: button = 2; break;
        default: return;
      }
      if (client) client::input::mouse_button(*client, button, down);
      return;
    }
    case SDL_MOUSEMOTION:
      // Only the confined capture is read here; locked movement arrives through mouse_motion, and
      // reading both would count it twice.
      if (menu || capture_ != Capture::Confined) return;
      {
        // Movement is the pointer's distance from the centre. In a 1280 x 720 window the centre is
        // (640, 360), so a pointer at (650, 355) gives 10 and -5.
        const int cx = static_cast<int>(win.width() / 2), cy = static_cast<int>(win.height() / 2);
        const int dx = event.motion.x - cx, dy = event.motion.y - cy;
        // The warp back to the centre causes a motion event of its own, which gives 0 and 0 and
        // stops here instead of warping again.
        if (dx != 0 || dy != 0) {
          SDL_WarpMouseInWindow(win.sdl(), cx, cy);
          mouse_axes(dx, dy);
        }
      }
      return;
    default: break;
  }
  if (window::is_close(event)) {
    // Closing only marks the quit. The redraw makes sure frame runs, and frame shuts the engine
    // down and ends the loop.
    engine_.host.quit = true;
    loop.request_redraw();
    return;
  }
  if (event.type != SDL_WINDOWEVENT) return;
  switch (event.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      fit_window();
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
      focused_ = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
      if (!focused_) {
        // Keys and buttons let go while another window has the focus are not reported here, so
        // they are released now and do not stay held.
        right_held_ = false;
        if (client) client::input::release_input(*client);
      }
      update_capture();
      break;
    default: break;
  }
}

// Does not check gfx_, so a caller must have done so. A failure is logged and the frame goes on.
void App::fit_window() {
  if (auto fitted = gfx_->window.fit(); !fitted) engine_.host.log.error(fmt::format("graphics: {}", fitted.error()));
}

void App::key(const SDL_Event& event) {
  const bool down = event.type == SDL_KEYDOWN;
  const SDL_Scancode code = event.key.keysym.scancode;
  if (code == SDL_SCANCODE_UNKNOWN) return;
  // Only the development view quits on Escape; the press still goes on to the client below.
  if (down && code == SDL_SCANCODE_ESCAPE && dev_mission_) engine_.host.quit = true;
  const auto game_code = input::keyboard_code(code);
  auto* client = client::client_of(engine_.host);
  if (!game_code || !client) return;
  // Only presses carry text. The string must live until the call below returns, because the client
  // gets a view into it.
  const auto text = down ? key_text(event.key.keysym) : std::nullopt;
  client::input::key(*client, *game_code, down, text ? std::optional<std::string_view>(*text) : std::nullopt);
}

// Takes relative movement, which stays meaningful while the locked pointer does not move on
// screen.
void App::mouse_motion(double dx, double dy) {
  if (!gfx_) return;
  if (right_held_ && dev_mission_ && gfx_->frontend->scene) frame::turn_dev_camera(gfx_->frontend->dev_camera, dx, dy);
  if (capture_ == Capture::Locked) mouse_axes(dx, dy);
}

void App::steer_dev_camera(float frame_ms) {
  // The action maps keep the keys down, whether or not a binding took them.
  const auto held = [this](SDL_Scancode code) {
    return engine_.host.input.down(bv_gameplay::client::binds::Device::Keyboard, static_cast<input::KeyCode>(code));
  };
  // Scancodes name positions on the keyboard, so W, A, S and D keep their places on other layouts.
  frame::DevKeys keys;
  keys.forward = held(SDL_SCANCODE_W);
  keys.back = held(SDL_SCANCODE_S);
  keys.right = held(SDL_SCANCODE_D);
  keys.left = held(SDL_SCANCODE_A);
  keys.up = held(SDL_SCANCODE_E);
  keys.down = held(SDL_SCANCODE_Q);
  keys.turn_left = held(SDL_SCANCODE_LEFT);
  keys.turn_right = held(SDL_SCANCODE_RIGHT);
  keys.look_up = held(SDL_SCANCODE_UP);
  keys.look_down = held(SDL_SCANCODE_DOWN);
  keys.fast = held(SDL_SCANCODE_LSHIFT);
  auto& camera = gfx_->frontend->dev_camera;
  frame::move_dev_camera(camera, keys, frame_ms);
  // Comes after the move, so that sound is heard from where this frame is drawn.
  engine_.host.audio->set_listener(camera.position, camera.forward(), {0.0f, 0.0f, 1.0f});
}

// Both capture modes end here. With a scale of 2, a movement of 10 and 0 sends 20 on the X axis
// and nothing on the Y axis.
void App::mouse_axes(double dx, double dy) {
  const double scale = prefs(engine_.host.shell.part()).mouse_scale;
  auto* client = client::client_of(engine_.host);
  if (!client) return;
  const std::pair<double, input::KeyCode> axes[] = {{dx * scale, input::kMouseX}, {dy * scale, input::kMouseY}};
  for (const auto& [value, axis] : axes) {
    if (value != 0.0) client::input::mouse_axis(*client, axis, static_cast<float>(value));
  }
}

// Compares what the game wants with what is held and acts only on a difference, so it can run each
// frame. If neither kind of capture succeeds, capture_ stays empty and the next call tries again.
void App::update_capture() {
  if (!gfx_) return;
  const auto& host = engine_.host;
  const bool wanted =
      !dev_mission_ && focused_ && !host.canvas.cursor_on && host.canvas.pointer_capture && !menu_takes_input();
  SDL_Window* window = gfx_->window.sdl();
  if (wanted && !capture_) {
    if (SDL_SetRelativeMouseMode(SDL_TRUE) == 0) {
      capture_ = Capture::Locked;
    } else {
      SDL_SetWindowGrab(window, SDL_TRUE);
      // SDL_SetWindowGrab returns nothing, so the window is asked whether the grab took hold.
      if (SDL_GetWindowGrab(window)) {
        SDL_ShowCursor(SDL_DISABLE);
        // window_event measures from the centre, so starting there keeps the first movement from
        // being a jump.
        SDL_WarpMouseInWindow(window, static_cast<int>(gfx_->window.width() / 2),
                              static_cast<int>(gfx_->window.height() / 2));
        capture_ = Capture::Confined;
      }
    }
    if (capture_) engine_.host.log.info(fmt::format("Mouse captured ({})", name(*capture_)));
  } else if (!wanted && capture_) {
    // Undoes both kinds of capture, so it need not know which one was held.
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_SetWindowGrab(window, SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
    capture_.reset();
  }
}

void App::step(float frame_ms) {
  const auto begin = window::Clock::now();
  // Cleared before the step, so times from an earlier frame are not left standing.
  engine_.tick_ms = {0.0, 0.0};
  auto& frontend = *gfx_->frontend;
  frontend.step(engine_, frame_ms);
  frontend.perf.add("step", frame::ms_since(begin));
}

void App::set_title() {
  const auto& host = engine_.host;
  std::string title = host.video.video_title;
  if (gfx_->frontend->scene && !gfx_->frontend->scene->display_name.empty())
    title += " - " + gfx_->frontend->scene->display_name;
  if (host.debug) title += fmt::format(" [{}]", host.canvas.describe());
  // This runs each frame; the comparison keeps the window system from being called when nothing
  // changed.
  if (title != shown_title_) {
    SDL_SetWindowTitle(gfx_->window.sdl(), title.c_str());
    shown_title_ = std::move(title);
  }
}

// Without a texture for this frame nothing is drawn or presented, and the collected menu input
// waits for a later frame.
void App::draw(float frame_ms) {
  auto& win = gfx_->window;
  auto& frontend = *gfx_->frontend;
  const auto* texture = win.frame();
  if (!texture) return;
  if (gfx_->menu_input) {
    // Menu times count in seconds from the frontend's start. The input has to be handed over
    // before the draw below.
    const double time = std::chrono::duration<double>(window::Clock::now() - frontend.start).count();
    frontend.pending_input = gfx_->menu_input->take(win.width(), win.height(), time);
  }
  frontend.draw(engine_, {win.device(), *texture, texture->width(), texture->height()}, frame_ms);
  // Reads the finished picture, so it belongs after the draw and before present hands the frame
  // on.
  screenshot(*texture);
  // A software renderer finishes the frame here.
  const session::LinkLease lease(engine_.host.net.part(), engine_.host.start);
  if (auto shown = win.present(); !shown) engine_.host.log.error(fmt::format("graphics: {}", shown.error()));
}

void App::screenshot(const bv_render::gpu::Texture& texture) {
  auto* client = client::client_of(engine_.host);
  if (!client || client->glue.screenshot_request.empty()) return;
  auto pixels = bv_render::gpu::read_rgba(gfx_->window.device(), texture, texture.width(), texture.height());
  if (pixels) {
    frame::save_screenshot(*client, engine_.host.fs, engine_.host.log, engine_.host.sched.now, *pixels,
                           texture.width(), texture.height());
  } else {
    // A failed read drops the request; otherwise it would be tried and logged again on each frame.
    const auto name = std::exchange(client->glue.screenshot_request, std::string());
    engine_.host.log.warn(fmt::format("screenShot({}): {}", name, pixels.error()));
  }
}

void App::govern_render_scale(float frame_ms) {
  // Frames without a running simulation or with a menu on screen are not measured, as their times
  // say little about play.
  if (!scale_governor_ || !engine_.host.play.sim || frame::menus_in_frame(engine_.menu.get(), engine_.host.shell) != frame::Menus::None) return;
  const auto& settings = gfx_->frontend->last_settings;
  auto* shell = engine_.host.shell.part();
  if (!settings || !shell) return;
  // The scale of the last drawn frame, which is the one the measured time belongs to.
  const float scale = settings->render_scale;
  auto& log = engine_.host.log;
  if (const auto lower = scale_governor_->frame(frame_ms, scale)) {
    // Stored with two decimals, so 0.666 is kept as 0.67.
    shell->prefs.set("video.render_scale", fmt::format("{:.2f}", *lower));
    log.info(fmt::format("Video card profile: {:.1f} ms a frame at render scale {:.2f}: render scale {:.2f}",
                         scale_governor_->median_ms(), scale, *lower));
  } else if (scale_governor_->done()) {
    log.info(fmt::format("Video card profile: {:.1f} ms a frame at render scale {:.2f}", scale_governor_->median_ms(),
                         scale));
    // Ends the measuring for good: later frames leave at the first check.
    scale_governor_.reset();
  }
}

void App::frame(window::EventLoop& loop) {
  if (!gfx_) return;
  auto& win = gfx_->window;
  // Repeated frames skip the step and leave last_frame_ alone. With two presents a frame at 60 Hz,
  // the next step therefore gets about 33 ms. If present fails, a full frame follows at once.
  if (repeats_left_ > 0) {
    --repeats_left_;
    // Under vertical sync a capped frame rate shows the last frame again instead of sleeping.
    if (win.present()) {
      loop.request_redraw();
      return;
    }
  }
  const auto now = window::Clock::now();
  const float frame_ms = std::chrono::duration<float, std::milli>(now - last_frame_).count();
  last_frame_ = now;
  fit_window();
  step(frame_ms);
  // Has to come before the quit check, so that a stop asked for on the console takes effect in
  // this frame.
  console::take_stop(engine_.host.log, engine_.host.quit);
  if (engine_.host.quit) {
    // The engine shuts down while the window and frontend still exist, and nothing is drawn after
    // it.
    engine_.shutdown();
    loop.exit();
    return;
  }
  auto& video = engine_.host.video;
  if (video.video_changed) {
    // Cleared before the settings are applied, so one change is applied once.
    video.video_changed = false;
    win.set_vsync(video.vsync);
    apply_video(engine_.host.video, engine_.host.log, win.sdl(), placement);
  }
  // Comes after the step, which may have opened a menu or shown the cursor.
  update_capture();
  set_title();
  if (dev_mission_) steer_dev_camera(frame_ms);
  draw(frame_ms);
  govern_render_scale(frame_ms);
  if (trace_) {
    const double seconds = std::chrono::duration<double>(window::Clock::now() - gfx_->frontend->start).count();
    trace_->frame(engine_, {win.width(), win.height(), capture_.has_value(), focused_}, seconds);
  }
  loop.request_redraw();
  // Last, because it may sleep; the next redraw is already asked for.
  pace();
}

void App::pace() {
  const auto p = window::pace(prefs(engine_.host.shell.part()).max_fps,
                              monitor_millihertz(gfx_->window.sdl()), engine_.host.video.vsync, next_frame_due_,
                              window::Clock::now());
  frame_repeat_ = p.frame_repeat;
  // The count includes the frame just shown: 2 leaves one repeat, 1 leaves none.
  repeats_left_ = frame_repeat_ - 1;
  next_frame_due_ = p.next_frame_due;
  // With no due time, or one already past, the next frame starts without sleeping.
  if (next_frame_due_ && *next_frame_due_ > window::Clock::now()) std::this_thread::sleep_until(*next_frame_due_);
}

// Gives the window away without closing it, or none if there is no window. The mouse is freed
// first, so the next owner does not inherit a grabbed or hidden pointer.
std::optional<icon::Window> App::take_window() {
  if (!gfx_) return std::nullopt;
  SDL_Window* window = gfx_->window.sdl();
  SDL_SetRelativeMouseMode(SDL_FALSE);
  SDL_SetWindowGrab(window, SDL_FALSE);
  SDL_ShowCursor(SDL_ENABLE);
  capture_.reset();
  // Once gfx_ is moved out, the App counts as having no window and resumed can build a new one.
  auto gfx = std::move(gfx_);
  if (gfx->frontend) {
    gfx->window.device().make_current();
    gfx->frontend.reset();
  }
  return gfx->window.release();
}

}  // namespace bv_engine::app
