// The menu bridge: the engine's owner of the menus' state. It follows the canvas to tell a shell
// screen from a game, keeps the shell menu, the in-game pause menu, the round results and a
// transient overlay (pause or map vote), draws the one in force each frame through the menus
// with the engine's backend, and carries out the action they return.
//
// The engine holds one from its boot on (`bridge_for`); the frame driver calls `run_frame` once
// per frame.
// Engine thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <bv_gui/context.hpp>
#include <bv_menu/menu.hpp>

namespace bv_engine::host {
class EngineHost;
}
namespace bv_engine::canvas {
struct Canvas;
}
namespace bv_engine::server {
class ServerGlue;
}
namespace bv_engine::session {
class Session;
}
namespace bv_engine::shell {
class Shell;
}

namespace bv_engine::menu {

enum class Mode : std::uint8_t { Shell = 0, InGame = 1 };
const char* name(Mode mode) noexcept;

// A garage preview the frame driver is asked to render: the tank's and its brain jar's shape
// files, the tank's index and the picture's size in physical pixels.
struct PreviewRequest {
  std::filesystem::path shape;
  std::filesystem::path jar;
  std::size_t tank = 0;
  std::array<std::uint32_t, 2> size{};
  friend bool operator==(const PreviewRequest&, const PreviewRequest&) = default;
};

// What outlives a menu frame.
struct BridgeData {
  // The rendered garage preview and the tank it shows (written by the frame driver).
  std::optional<std::size_t> preview_tank;
  std::optional<bv_gui::TextureId> preview;
  std::optional<PreviewRequest> preview_request;
  // One line per content change, overlay, applied action and player or setting change. Kept in
  // memory only; never holds a password.
  std::vector<std::string> actions;
  // The scheduler clock when the round results opened.
  std::optional<std::uint32_t> results_time;
  std::map<bv_menu::backend::Art, std::optional<bv_menu::GuiTexture>> pictures;
  std::optional<std::string> credits;
  bool tutorial_prompt = false;
  std::optional<bool> tutorial;  // unknown until first asked
  // The game mode text of the server last joined from the browser's list ("Team Scrum"); the
  // results of a remote game read their goals column from it.
  std::string joined_mode;
};

class MenuBridge {
 public:
  // `time_limit`: the rules server's round time limit, restored before solo games, target
  // practice and quick play.
  explicit MenuBridge(float time_limit);

  // Follows the canvas's screens and the shell's request flags (called by `ui`); a results
  // screen counts from the game clock's `now`.
  void sync(shell::Shell& sh, const canvas::Canvas& screens, std::uint64_t now);
  // One menu frame: the state in force drawn with the engine's backend; the action it returned,
  // already applied.
  std::optional<bv_menu::MenuAction> ui(bv_gui::Context& ctx, host::EngineHost& host);
  // Carries out an action.
  void apply(const bv_menu::MenuAction& action, host::EngineHost& host);
  // Carries out what a menu frame chose. A game of this program's own (solo, tutorial, quick,
  // custom or hosted) loads on the engine thread for seconds, with the window left on the last
  // picture: its start waits until a frame has shown the loading screen.
  void choose(const bv_menu::MenuAction& action, host::EngineHost& host);
  // Starts the game that waits for the loading screen once a frame has drawn it; called by the
  // frame driver before its ticks. A start that fails goes back to the screen it was made from.
  void start_pending(host::EngineHost& host);

  // A game start waiting for the loading screen to be drawn.
  struct PendingStart {
    bv_menu::MenuAction action;
    bv_menu::MenuState from;                // the shell menu it was chosen on
    std::optional<std::uint8_t> content;    // the canvas content the loading screen replaced
    bool shown = false;                     // a menu frame has drawn the loading screen
  };

  bv_menu::MenuState shell;
  bv_menu::MenuState pause = bv_menu::MenuState::pause();
  bv_menu::MenuState results = bv_menu::MenuState::at(bv_menu::Screen::Results);
  std::optional<bv_menu::MenuState> overlay;
  std::optional<PendingStart> pending_start;
  BridgeData data;
  float saved_time_limit = 0.0f;
  Mode mode = Mode::Shell;
  bool solo_over = false;
  bool new_player_prompted = false;
  std::uint8_t last_content = 255;
  // The mission the command line named, on a data folder without players: a local game on it
  // starts once the first player is made (or chosen) and the player-select screen is left.
  std::optional<std::string> start_after_player;

 private:
  // The screens change through the canvas at the game clock's `now`.
  void start_for_player(shell::Shell& sh, canvas::Canvas& screens, std::uint64_t now);
  void log(std::string line) { data.actions.push_back(std::move(line)); }
  // Nothing without the rules-server glue.
  void restore_time_limit(server::ServerGlue* glue);
  void resume(shell::Shell& sh, canvas::Canvas& screens);
  // The server's name and mode come from the session's browser list, when there is one.
  void join(const bv_menu::MenuAction::Join& join, shell::Shell& sh, const session::Session* session,
            canvas::Canvas& screens, std::uint64_t now);
  void leave(shell::Shell& sh, canvas::Canvas& screens, std::uint64_t now);
  // Back to the screen a game start was chosen on.
  void return_from(PendingStart start, canvas::Canvas& screens, std::uint64_t now);
};

// A bridge for the engine to hold, with the time limit of the rules server behind `glue` (the
// rules' default without one).
std::unique_ptr<MenuBridge> bridge_for(const server::ServerGlue* glue);

// One GUI pass of the menus over the engine's bridge; a pass without a bridge draws nothing.
bv_gui::FullOutput run_frame(bv_gui::Context& ctx, bv_gui::RawInput input, MenuBridge* bridge,
                             host::EngineHost& host);

}  // namespace bv_engine::menu
