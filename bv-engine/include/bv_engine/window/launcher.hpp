// The windowed program's one window across its two phases: the first-run or re-import setup
// screens and the game. The launcher is the event loop's handler: it opens the window, draws
// the setup screens, watches the setup flow's outcome, boots the game through the entry's boot
// callback and hands it the same window; from the game it goes back to the setup screens on a
// re-import request and boots a fresh game on a restart request. The window is never closed
// and reopened between phases.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "bv_engine/setup/setup_flow.hpp"
#include "bv_engine/window/app.hpp"
#include "bv_engine/window/event_loop.hpp"

namespace bv_engine::launcher {

// Builds the game over an asset tree: an engine booted, the mission loaded, no window yet.
using BootFn = std::function<tl::expected<std::unique_ptr<app::App>, std::string>(const std::filesystem::path&)>;

class Launcher final : public window::Handler {
 public:
  enum class Phase : std::uint8_t { Setup, Game, Done };

  // The setup screens of a first import into `target`, with the program's flow
  // (`SetupFlow::make`) unless one is given.
  static std::unique_ptr<Launcher> first_run(std::filesystem::path assets, std::filesystem::path target,
                                             BootFn boot, std::optional<gamedata::SetupFlow> flow = std::nullopt);
  // A game that already booted.
  static std::unique_ptr<Launcher> game(std::unique_ptr<app::App> app, std::filesystem::path target,
                                        BootFn boot);
  ~Launcher() override;

  void resumed(window::EventLoop& loop) override;
  void window_event(window::EventLoop& loop, const SDL_Event& event) override;
  void redraw(window::EventLoop& loop) override;
  void mouse_motion(window::EventLoop& loop, double dx, double dy) override;
  void exiting(window::EventLoop& loop) override;

  Phase phase() const noexcept;
  app::App* app() noexcept;
  gamedata::SetupFlow* flow() noexcept;
  // Why the launcher stopped the program, taken out.
  std::optional<std::string> take_error() { return std::exchange(error_, std::nullopt); }

 private:
  struct SetupGfx;
  Launcher(std::filesystem::path assets, std::filesystem::path target, BootFn boot);
  void open_setup(window::EventLoop& loop, icon::Window window, gamedata::SetupFlow flow);
  void setup_frame(window::EventLoop& loop);
  void start_game(window::EventLoop& loop, icon::Window window, const std::filesystem::path& folder,
                  std::optional<std::string> source);
  void start_reimport(window::EventLoop& loop);
  void game_redraw(window::EventLoop& loop);
  std::optional<icon::Window> release_setup();
  // Ends the game phase: `before` reads what it needs, the engine shuts down and the window
  // comes back (none without one).
  std::optional<icon::Window> end_game(const std::function<void(app::App&)>& before);

  std::variant<std::monostate, std::unique_ptr<gamedata::SetupFlow>, std::unique_ptr<app::App>> phase_;
  std::unique_ptr<SetupGfx> setup_gfx_;
  std::filesystem::path assets_;
  std::filesystem::path target_;
  std::optional<std::string> error_;
  window::Clock::time_point started_;
  BootFn boot_;
  app::Placement placement_;
  std::string last_draw_error_;
};

// Runs the launcher on the calling thread until its loop ends: the loop's error, else the
// launcher's recorded error, else success.
[[nodiscard]] tl::expected<void, std::string> run(Launcher& launcher);

}  // namespace bv_engine::launcher
