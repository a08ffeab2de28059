/*
 * Takes one window through the import screens and the game, and back again for a restart or a new
 * import. The current stage is the value held in phase_, and events and redraws go to whichever
 * stage is there; an empty value means a change is under way or the launcher is done. The open
 * window is handed from stage to stage, so each must drop its graphics before the next builds its
 * own. Callbacks cannot return errors, so they store them and stop the loop, and run reports them
 * at the end.
 */
#include "bv_engine/window/launcher.hpp"

#include <cstdio>
#include <utility>

#include <SDL.h>
#include <fmt/format.h>

#include "bv_engine/console/stop.hpp"
#include "bv_engine/logging/crash.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_engine/view/menu_gpu.hpp"

namespace bv_engine::launcher {

namespace {

using Kind = gamedata::SetupFlow::SetupAction::Kind;

constexpr std::uint32_t kSetupWidth = 1280;
constexpr std::uint32_t kSetupHeight = 720;

}  // namespace

struct Launcher::SetupGfx {
  explicit SetupGfx(window::GpuWindow w) : window(std::move(w)) {}
  SetupGfx(const SetupGfx&) = delete;
  SetupGfx& operator=(const SetupGfx&) = delete;

  window::GpuWindow window;
  // Empty only while open_setup is building the object: setup_gfx_ is set after the menu exists,
  // so setup_frame uses it without a check.
  std::optional<menu_gpu::MenuLayer> menu;
  window::MenuInput input;

  ~SetupGfx() {
    // The GUI painter lives in the window's context.
    if (menu) {
      window.device().make_current();
      menu.reset();
    }
  }
};

Launcher::Launcher(std::filesystem::path assets, std::filesystem::path target, BootFn boot)
    : assets_(std::move(assets)), target_(std::move(target)), started_(window::Clock::now()), boot_(std::move(boot)) {}

Launcher::~Launcher() = default;

std::unique_ptr<Launcher> Launcher::first_run(std::filesystem::path assets, std::filesystem::path target, BootFn boot,
                                              std::optional<gamedata::SetupFlow> flow) {
  std::unique_ptr<Launcher> l(new Launcher(std::move(assets), std::move(target), std::move(boot)));
  // Reads the target from the launcher, because the argument has already been moved into it.
  if (!flow) flow.emplace(gamedata::SetupFlow::make(false, l->target_, std::nullopt));
  l->phase_ = std::make_unique<gamedata::SetupFlow>(std::move(*flow));
  return l;
}

std::unique_ptr<Launcher> Launcher::game(std::unique_ptr<app::App> app, std::filesystem::path target, BootFn boot) {
  // The assets folder is read before the app is moved into the phase. The boot function is kept
  // for later restarts.
  std::unique_ptr<Launcher> l(new Launcher(app->assets(), std::move(target), std::move(boot)));
  l->phase_ = std::move(app);
  return l;
}

Launcher::Phase Launcher::phase() const noexcept {
  if (std::holds_alternative<std::unique_ptr<gamedata::SetupFlow>>(phase_)) return Phase::Setup;
  if (std::holds_alternative<std::unique_ptr<app::App>>(phase_)) return Phase::Game;
  return Phase::Done;
}

app::App* Launcher::app() noexcept {
  auto* a = std::get_if<std::unique_ptr<app::App>>(&phase_);
  return a ? a->get() : nullptr;
}

gamedata::SetupFlow* Launcher::flow() noexcept {
  auto* f = std::get_if<std::unique_ptr<gamedata::SetupFlow>>(&phase_);
  return f ? f->get() : nullptr;
}

// In the setup phase this opens the window once; further calls return early while setup_gfx_
// exists.
void Launcher::resumed(window::EventLoop& loop) {
  if (auto* a = app()) {
    if (auto r = a->resumed(loop); !r) {
      error_ = r.error();
      loop.exit();
    }
    return;
  }
  if (phase() != Phase::Setup || setup_gfx_) return;
  icon::WindowAttrs attrs = icon::with_icon({"OpenBV", kSetupWidth, kSetupHeight, std::nullopt, ""});
  attrs.graphics = true;
  auto window = icon::open_window(attrs);
  if (!window) {
    error_ = fmt::format("cannot open the window: {}", window.error());
    loop.exit();
    return;
  }
  // The flow is moved out before the phase that owns it is emptied. Only a successful open_setup
  // puts it back, so a failure there leaves the launcher done.
  auto flow = std::move(*std::get<std::unique_ptr<gamedata::SetupFlow>>(phase_));
  phase_ = std::monostate{};
  open_setup(loop, std::move(*window), std::move(flow));
}

void Launcher::open_setup(window::EventLoop& loop, icon::Window window, gamedata::SetupFlow flow) {
  SDL_SetWindowTitle(window.get(), fmt::format("{} - game data", "OpenBV").c_str());
  // The setup screens always wait for the display.
  auto gpu = window::GpuWindow::open(std::move(window), true);
  if (!gpu) {
    error_ = fmt::format("cannot draw the import screen: {}", gpu.error());
    loop.exit();
    return;
  }
  auto gfx = std::make_unique<SetupGfx>(std::move(*gpu));
  auto menu = menu_gpu::MenuLayer::create(gfx->window.device());
  if (!menu) {
    error_ = fmt::format("cannot draw the import screen: {}", menu.error());
    loop.exit();
    return;
  }
  gfx->menu.emplace(std::move(*menu));
  // Starts the chain of frames; after this, each setup_frame asks for the next one.
  loop.request_redraw();
  setup_gfx_ = std::move(gfx);
  phase_ = std::make_unique<gamedata::SetupFlow>(std::move(flow));
}

// Gives the window back still open, with the menu and the device gone, or nothing when there is no
// setup screen.
std::optional<icon::Window> Launcher::release_setup() {
  if (!setup_gfx_) return std::nullopt;
  auto gfx = std::move(setup_gfx_);
  if (gfx->menu) {
    // The painter is destroyed with its own context current and before release drops the device.
    gfx->window.device().make_current();
    gfx->menu.reset();
  }
  return gfx->window.release();
}

void Launcher::window_event(window::EventLoop& loop, const SDL_Event& event) {
  if (auto* a = app()) {
    a->window_event(loop, event);
    return;
  }
  auto* f = flow();
  if (!f || !setup_gfx_) return;
  auto& win = setup_gfx_->window;
  auto& input = setup_gfx_->input;
  input.pointer.window_event(event, win.width(), win.height(), true, true);
  // Keys and text wait here until the next setup_frame takes them.
  input.collect(event);
  if (window::is_close(event)) {
    // Stops a running import and waits for it: the old tree stays as it was. The window goes
    // at once; the entries being converted finish first.
    SDL_HideWindow(win.sdl());
    f->handle({Kind::Quit, {}});
    crash::exit_started();
    loop.exit();
    return;
  }
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) (void)win.fit();
  // Remembered so that start_game can pass the place on to the app.
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_MOVED)
    placement_.position = std::pair(event.window.data1, event.window.data2);
}

void Launcher::redraw(window::EventLoop& loop) {
  if (app()) {
    game_redraw(loop);
    return;
  }
  if (flow() && setup_gfx_) setup_frame(loop);
}

// The order matters: the size is settled before the layout, the user's action is handled after it,
// and the outcome is taken last, since acting on it destroys everything this frame uses.
void Launcher::setup_frame(window::EventLoop& loop) {
  auto& f = *flow();
  auto& win = setup_gfx_->window;
  auto& menu = *setup_gfx_->menu;
  const double time = std::chrono::duration<double>(window::Clock::now() - started_).count();
  std::optional<gamedata::SetupFlow::SetupAction> action;
  (void)win.fit();
  menu.set_size(win.width(), win.height());
  const bv_gui::FullOutput output =
      menu.context().run(setup_gfx_->input.take(win.width(), win.height(), time), [&](bv_gui::Context& c) {
        // Only noted here and handled once the run is over, because handling it acts on the flow
        // whose state is being laid out.
        if (auto a = f.state.ui(c)) action = std::move(a);
      });
  // An interrupt ends the setup like closing the window.
  if (console::stop_requested()) action = gamedata::SetupFlow::SetupAction{Kind::Quit, {}};
  if (action && action->kind == Kind::Quit) SDL_HideWindow(win.sdl());
  if (action) f.handle(*action);
  f.poll();
  // Without a texture only the drawing is skipped; the flow has already been polled, so an import
  // moves on.
  if (const auto* frame = win.frame()) {
    tl::expected<void, std::string> drawn;
    {
      // This pass only clears. The inner scope ends it before the menu is painted on the same
      // texture.
      auto pass = win.device().begin_render_pass(*frame, bv_render::gpu::ClearColor{0, 0, 0, 1}, "setup clear");
      if (!pass) drawn = tl::unexpected(pass.error());
    }
    if (drawn) drawn = menu_gpu::paint(menu.renderer(), win.device(), *frame, output, "menu");
    if (drawn) drawn = win.present();
    if (!drawn && drawn.error() != last_draw_error_) {
      // Reported once per kind of failure; the next frame tries again.
      std::fprintf(stderr, "warning: the setup screen: %s\n", drawn.error().c_str());
      last_draw_error_ = drawn.error();
    }
  }
  loop.request_redraw();

  auto outcome = f.take_outcome();
  if (!outcome) return;
  if (std::holds_alternative<gamedata::Outcome::Quit>(outcome->value)) crash::exit_started();
  // From here the references to the flow, window and menu are dead: this call frees the graphics
  // and the next line destroys the flow. The outcome was taken out beforehand and stays valid.
  auto window = release_setup();
  phase_ = std::monostate{};
  if (!window) return;
  std::visit(
      [&](auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, gamedata::Outcome::Quit>) {
          loop.exit();
        } else if constexpr (std::is_same_v<T, gamedata::Outcome::Play>) {
          start_game(loop, std::move(*window), assets_, std::nullopt);
        } else {
          // Logged after the start because the log belongs to the new game's host. If booting
          // failed there is no app, and the lines are dropped.
          const auto lines = o.report.lines();
          start_game(loop, std::move(*window), o.target, o.source);
          if (auto* a = app())
            for (const std::string& line : lines) a->engine().host.log.info(fmt::format("import: {}", line));
        }
      },
      outcome->value);
}

void Launcher::start_game(window::EventLoop& loop, icon::Window window, const std::filesystem::path& folder,
                          std::optional<std::string> source) {
  // On failure the window passed in closes on return and the loop ends.
  auto built = boot_(folder);
  if (!built) {
    error_ = built.error();
    phase_ = std::monostate{};
    loop.exit();
    return;
  }
  auto a = std::move(*built);
  if (source) {
    auto& host = a->engine().host;
    // Stored in the new game's preferences side, where start_reimport later looks for the source.
    gamedata::record_source(shell::of(host.shell), host.fs, host.log, *source);
  }
  // A later restart boots this same folder.
  assets_ = folder;
  // Window and placement are handed over before resumed, so they are in place when the app starts
  // up.
  a->pending_window = std::move(window);
  a->placement = placement_;
  if (auto r = a->resumed(loop); !r) {
    error_ = r.error();
    loop.exit();
  }
  // The app becomes the phase even when resumed failed, so exiting still finds it and takes its
  // window.
  phase_ = std::move(a);
}

void Launcher::game_redraw(window::EventLoop& loop) {
  auto* a = app();
  a->frame(loop);
  // The app may have ended the loop during its frame; no new stage may start then.
  if (loop.exiting()) return;
  auto& host = a->engine().host;
  // A quit outweighs both requests, and a new import outweighs a restart.
  if (host.reimport_requested && !host.quit) {
    start_reimport(loop);
  } else if (host.restart_requested && !host.quit) {
    host.restart_requested = false;
    auto window = end_game([](app::App&) {});
    if (!window) {
      loop.exit();
      return;
    }
    start_game(loop, std::move(*window), assets_, std::nullopt);
  }
}

// Needs a game in the phase. The callback runs before the shutdown, while the host can still be
// read, and the placement and window are saved before the app is destroyed.
std::optional<icon::Window> Launcher::end_game(const std::function<void(app::App&)>& before) {
  auto game = std::move(std::get<std::unique_ptr<app::App>>(phase_));
  phase_ = std::monostate{};
  before(*game);
  game->engine().shutdown();
  placement_ = game->placement;
  auto window = game->take_window();
  game.reset();
  return window;
}

void Launcher::start_reimport(window::EventLoop& loop) {
  if (!app()) return;
  std::string source;
  auto window = end_game([&source](app::App& game) {
    auto& host = game.engine().host;
    host.reimport_requested = false;
    // Copied out now because the preferences go away with the game. An empty value is passed to
    // the new flow as no source.
    if (auto* shell = host.shell.part()) source = shell->prefs.get("game_data.source");
  });
  if (!window) {
    loop.exit();
    return;
  }
  auto flow = gamedata::SetupFlow::make(true, target_, source.empty() ? std::nullopt : std::optional(source));
  open_setup(loop, std::move(*window), std::move(flow));
}

void Launcher::mouse_motion(window::EventLoop&, double dx, double dy) {
  if (auto* a = app()) a->mouse_motion(dx, dy);
}

// Closes the window of whichever stage is still there when the loop ends, without waiting for the
// launcher's destructor.
void Launcher::exiting(window::EventLoop&) {
  (void)release_setup();
  if (auto* a = app()) {
    if (a->engine().host.quit) crash::exit_started();
    (void)a->take_window();
  }
}

tl::expected<void, std::string> run(Launcher& launcher) {
  // An error from the loop itself comes before one stored by a callback.
  if (auto r = window::run_handler(launcher); !r) return r;
  if (auto e = launcher.take_error()) return tl::unexpected(std::move(*e));
  return {};
}

}  // namespace bv_engine::launcher
