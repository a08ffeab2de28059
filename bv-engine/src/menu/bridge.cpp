/*
 * Keeps the menus in step with the engine's canvas and turns menu choices into engine calls. Each
 * frame, run_frame calls ui, which follows the canvas content through sync, draws one menu state
 * and hands a chosen action to choose. A choice that starts a game from the shell waits in
 * pending_start until ui has had a pass with the loading screen on top; a separate call to
 * start_pending then applies it. Other actions go straight to apply. A start that worked leaves
 * Loading on top of shell, and start_pending relies on that.
 */
#include "bv_engine/menu/bridge.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <bv_assets/layout.hpp>
#include <bv_base/text.hpp>
#include <bv_render/loadstats.hpp>
#include <bv_shell/catalog.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/menu/backend.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "menu/common.hpp"

namespace bv_engine::menu {

using bv_menu::MenuAction;
using bv_menu::Screen;
using shell::VarValue;

const char* name(Mode mode) noexcept { return mode == Mode::Shell ? "Shell" : "InGame"; }

MenuBridge::MenuBridge(float time_limit) : saved_time_limit(time_limit) {}

// The limit read here is the one restore_time_limit writes back later, so build the bridge before
// a game changes the server's limit.
std::unique_ptr<MenuBridge> bridge_for(const server::ServerGlue* glue) {
  return std::make_unique<MenuBridge>(time_limit(glue));
}

// --- following the canvas --------------------------------------------------------------------

void MenuBridge::sync(shell::Shell& sh, const canvas::Canvas& screens, std::uint64_t now) {
  // 255 stands for no content, so a canvas going from some screen to none also counts as a change.
  // The block below runs only on a change; a screen the player opened from the menu is not reset
  // on the next frame.
  const std::uint8_t content = screens.content().value_or(255);
  if (content != last_content) {
    last_content = content;
    const std::string name = content == 255 ? std::string() : bv_base::text::ascii_lower(canvas::name(content));
    // The results time is set once, when the end screen appears, and cleared by the next content
    // change. ui uses its presence to choose the results menu.
    if (name == "endgamegui") data.results_time = static_cast<std::uint32_t>(now);
    else data.results_time.reset();
    // Must be read before mode is overwritten below: it tells whether the change comes out of a
    // game or a loading screen. Only then do the player screen and the fallback case replace the
    // shell menu.
    const bool busy = mode == Mode::InGame || shell.top() == Screen::Loading;
    overlay.reset();
    // A screen already on top is left alone with its state. Otherwise the stack is rebuilt with
    // the main menu first and the screen opened over it.
    const auto show = [this](Screen screen) {
      if (shell.top() == screen) return;
      shell.reset(Screen::MainMenu);
      shell.open(screen);
    };
    mode = Mode::Shell;
    if (name == "playgui" || name == "endgamegui") {
      mode = Mode::InGame;
      shell.reset(Screen::MainMenu);
    } else if (name == "loadinggui") {
      if (shell.top() != Screen::Loading) shell.reset(Screen::Loading);
    } else if (name == "soloplaygui") {
      show(Screen::Solo);
    } else if (name == "joingamegui") {
      show(Screen::Online);
    } else if (name == "sologameovergui") {
      // The flag moves from the shell into the bridge and is cleared at its source. It stays set
      // here while the high scores are on top, and the end of sync acts on it once they are left.
      solo_over = std::exchange(sh.solo_over, false);
      show(Screen::HighScores);
    } else if (name == "connerrorgui") {
      // The connection error shows over whatever the shell menu was on.
    } else if (name == "loadplayergui") {
      if (busy) shell.reset(Screen::PlayerSelect);
    } else if (busy) {
      shell.reset(Screen::MainMenu);
    }
    log(fmt::format("content {} -> {} {}", name, menu::name(mode), bv_menu::name(shell.top())));
  }
  // All three requests are taken and cleared on every sync, even when the mode does not allow
  // them. A pause asked for in the shell therefore cannot pop up later in a game.
  const bool open_pause = std::exchange(sh.open_pause, false);
  const bool open_help = std::exchange(sh.open_help, false);
  const bool open_vote = std::exchange(sh.open_vote, false);
  if (open_pause && mode == Mode::InGame && !overlay) {
    overlay = bv_menu::MenuState::pause();
    log("pause");
  }
  if (open_vote && mode == Mode::InGame) {
    if (overlay) return;
    overlay = bv_menu::MenuState::at(Screen::VoteMap);
    log("vote menu");
  }
  if (open_help && mode == Mode::Shell && shell.top() != Screen::Help) shell.open(Screen::Help);
  // The solo game is ended only after the player leaves the high scores. The flag is dropped
  // first, so this happens once per finished run.
  if (solo_over && mode == Mode::Shell && shell.top() != Screen::HighScores) {
    solo_over = false;
    shell::end_solo_game(sh);
  }
}

// Launches the mission held in start_after_player once a player exists and the player screen has
// been left. Until then the mission stays stored and each frame tries again; taking it with
// exchange makes the launch happen once.
void MenuBridge::start_for_player(shell::Shell& sh, canvas::Canvas& screens, std::uint64_t now) {
  if (!start_after_player || mode != Mode::Shell || pending_start) return;
  if (sh.players.count() == 0 || shell.top() == Screen::PlayerSelect) return;
  const std::string mission = *std::exchange(start_after_player, std::nullopt);
  log(fmt::format("start {} for the new player", mission));
  // The game was asked for: no tutorial prompt in its way.
  data.tutorial_prompt = false;
  shell::launch_local(sh, screens, now, mission);
  shell.reset(Screen::Loading);
}

std::optional<MenuAction> MenuBridge::ui(bv_gui::Context& ctx, host::EngineHost& host) {
  // Runs before sync, so a content change made by the launch is followed in this same frame.
  start_for_player(shell::of(host.shell), host.canvas, host.sched.now);
  sync(shell::of(host.shell), host.canvas, host.sched.now);
  if (pending_start) {
    // This frame draws the loading screen of the game about to start; a screen that took its
    // place drops the start.
    if (mode == Mode::Shell && shell.top() == Screen::Loading) pending_start->shown = true;
    else pending_start.reset();
  }
  const bool message = shell::of(host.shell).message.has_value();
  if (mode == Mode::InGame) {
    // In a game with no overlay, message or results there is nothing to draw, and the frame ends
    // without touching any menu state.
    if (!overlay && !message && !data.results_time) return std::nullopt;
    new_player_prompted = false;
  } else if (shell.top() != Screen::PlayerSelect) {
    new_player_prompted = false;
  } else if (!new_player_prompted && shell::of(host.shell).players.count() == 0) {
    new_player_prompted = true;
    shell.show_new_player_dialog("");
  }
  bv_menu::MenuState* state = &shell;
  // In a game an overlay wins over a message, and a message over the results. With a message and
  // no overlay, the pause state serves only to draw that message.
  if (mode == Mode::InGame) {
    if (overlay) state = &*overlay;
    else if (data.results_time && !message) state = &results;
    else state = &pause;
  }
  std::optional<MenuAction> action;
  {
    Backend backend(data, host);
    // A message in play (target practice's welcome) shows alone over the held game: the pause
    // menu the player did not open stays away.
    if (mode == Mode::InGame && !overlay && message) state->message_ui(ctx, backend);
    else action = state->ui(ctx, backend);
  }
  // Acts only after drawing is done and the backend's scope has ended, because choose may replace
  // the shell state that was just being drawn.
  if (action) choose(MenuAction(*action), host);
  return action;
}

namespace {

// Join is not in this list: it sets up its own loading screen in join and is applied at once.
bool starts_own_game(const MenuAction& action) {
  return std::visit(
      [](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        return std::is_same_v<T, MenuAction::StartTutorial> || std::is_same_v<T, MenuAction::StartSolo> ||
               std::is_same_v<T, MenuAction::StartSoloAt> || std::is_same_v<T, MenuAction::QuickPlay> ||
               std::is_same_v<T, MenuAction::StartCustom> || std::is_same_v<T, MenuAction::Host>;
      },
      action.value);
}

}  // namespace

// Delays a game start so the loading screen can be drawn before the start runs. In frame 1 the
// action is stored with shown false; in frame 2 ui finds Loading on top and sets shown; the next
// start_pending applies it. Choices made during a game, or that start none, are applied
// immediately.
void MenuBridge::choose(const MenuAction& action, host::EngineHost& host) {
  if (mode != Mode::Shell || !starts_own_game(action)) {
    apply(action, host);
    return;
  }
  log("loading screen first");
  // The menu state and canvas content must be copied before the two calls below replace them;
  // return_from needs both to undo the choice.
  pending_start = PendingStart{action, shell, host.canvas.content(), false};
  shell::show_loading(shell::of(host.shell), host.canvas, host.sched.now);
  shell.reset(Screen::Loading);
}

// Does nothing until ui has marked the start as shown. The pending start is emptied before apply
// runs, so it cannot be applied twice.
void MenuBridge::start_pending(host::EngineHost& host) {
  if (!pending_start || !pending_start->shown) return;
  PendingStart start = std::move(*std::exchange(pending_start, std::nullopt));
  // The start puts the loading screen back; one that fails leaves the screen it was chosen on.
  shell = start.from;
  apply(start.action, host);
  // Loading on top is the sign of success. Quick Play without a fitting map, for example, returns
  // from apply with the old screen still on top, and the canvas content is then put back too.
  if (shell.top() != Screen::Loading) return_from(std::move(start), host.canvas, host.sched.now);
}

void MenuBridge::return_from(PendingStart start, canvas::Canvas& screens, std::uint64_t now) {
  shell = std::move(start.from);
  // The old content is put back only while the canvas still shows the loading screen; if something
  // else has taken its place, that newer screen stays.
  if (start.content && screens.content() == canvas::loadingGui) canvas::set_content_raw(screens, now, *start.content);
}

// A null bridge still runs a GUI frame, just with nothing drawn by the menus. The action returned
// by ui is dropped because ui has already carried it out.
bv_gui::FullOutput run_frame(bv_gui::Context& ctx, bv_gui::RawInput input, MenuBridge* bridge,
                             host::EngineHost& host) {
  return ctx.run(std::move(input), [bridge, &host](bv_gui::Context& c) {
    if (bridge) (void)bridge->ui(c, host);
  });
}

// --- actions ---------------------------------------------------------------------------------

void MenuBridge::restore_time_limit(server::ServerGlue* glue) {
  if (glue) glue->server_for_change().setup.time_limit = saved_time_limit;
}

void MenuBridge::resume(shell::Shell& sh, canvas::Canvas& screens) {
  overlay.reset();
  shell::quit_hide(sh, screens);
  sh.link->set_time_scale(VarValue::Int(1));
}

void MenuBridge::join(const MenuAction::Join& join, shell::Shell& sh, const session::Session* session,
                      canvas::Canvas& screens, std::uint64_t now) {
  // A view into join.address with every leading "IP:" removed, in any letter case: "ip:IP:host"
  // becomes "host". It serves the recent list and the loading text, while the connection gets the
  // address as given.
  std::string_view cleaned = join.address;
  while (bv_base::text::istarts_with(cleaned, "IP:")) cleaned.remove_prefix(3);
  sh.prefs.push_recent_server(cleaned);
  std::string shown(cleaned);
  data.joined_mode.clear();
  if (session) {
    // Rows are matched against the uncleaned address and the first match wins. Without a match the
    // title shows the cleaned address and joined_mode stays empty.
    for (const auto& row : session->server_list.rows()) {
      if (row.address_text != join.address) continue;
      shown = row.name;
      data.joined_mode = row.mission_type;
      break;
    }
  }
  static constexpr std::array<std::string_view, 3> kTeams{"Auto", "GreenTeam", "BlueTeam"};
  // The enum value indexes kTeams, so the two orders must agree: 0 gives "Auto", 2 gives
  // "BlueTeam". A value of 3 or more sends an empty team name.
  const auto team = static_cast<std::size_t>(join.team);
  shell::join(sh, screens, now, join.address, join.password, team < kTeams.size() ? kTeams[team] : std::string_view());
  sh.loading.title = fmt::format("Joining {}", shown);
  sh.loading.text = fmt::format("Connecting to {}", cleaned);
  sh.loading.progress = 0.0f;
  shell.reset(Screen::Loading);
}

void MenuBridge::leave(shell::Shell& sh, canvas::Canvas& screens, std::uint64_t now) {
  if (pending_start) {
    // Nothing has started yet: back to where the game was chosen.
    return_from(std::move(*std::exchange(pending_start, std::nullopt)), screens, now);
    return;
  }
  overlay.reset();
  sh.run.reset();
  sh.message.reset();
  sh.link->set_time_scale(VarValue::Int(1));
  // Must be set before disconnect. 255 is taken as no return screen chosen; one chosen earlier is
  // kept.
  if (sh.link->return_content() == 255) sh.link->set_return_content(canvas::tankSelectionGui);
  sh.link->disconnect();
  // Only the solo and loading screens give way to the main menu; a player on another shell screen
  // stays there.
  if (mode == Mode::Shell && (shell.top() == Screen::Solo || shell.top() == Screen::Loading)) {
    shell.reset(Screen::MainMenu);
  }
}

namespace {

// Sends through the client's network port; nothing without a client.
void send_cmd(client::Client* c, bv_gameplay::msg::ClientCmd cmd) {
  if (c) c->ports.net.send_cmd(std::move(cmd));
}

}  // namespace

// Carries out one action now, choosing the branch by its type at compile time; a type without a
// branch is only logged. Each branch that starts a game must end with
// shell.reset(Screen::Loading), and a failed one must not, or start_pending misjudges the result.
void MenuBridge::apply(const MenuAction& action, host::EngineHost& host) {
  log(bv_menu::debug_text(action));
  shell::Shell& sh = shell::of(host.shell);
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, MenuAction::StartTutorial>) {
          restore_time_limit(server::glue_of(host.server));
          shell::start_target_practice(sh, host.canvas, host.sched.now);
          shell.reset(Screen::Loading);
        } else if constexpr (std::is_same_v<T, MenuAction::StartSolo>) {
          bv_render::loadstats::start("solo level");
          restore_time_limit(server::glue_of(host.server));
          // A run that can be continued comes first, then a new run at level 1. If neither works,
          // only a warning is logged and the screen stays as it was.
          if (can_continue(sh, session::session_of(host.net), host.play, server::glue_of(host.server))) {
            shell::continue_solo_run(sh, host.canvas, host.sched.now);
            shell.reset(Screen::Loading);
          } else if (shell::new_run_at(sh, host.fs, host.log, 1)) {
            shell::show_lives_hud(sh);
            shell::start_solo_level(sh, host.canvas, host.sched.now);
            shell.reset(Screen::Loading);
          } else {
            host.log.warn("menu: no solo levels");
          }
        } else if constexpr (std::is_same_v<T, MenuAction::StartSoloAt>) {
          restore_time_limit(server::glue_of(host.server));
          if (shell::new_run_at(sh, host.fs, host.log, a.level)) {
            shell::show_lives_hud(sh);
            shell::start_solo_level(sh, host.canvas, host.sched.now);
            // Level 1 skips the scales; a start at level 4, say, applies them after the level
            // start.
            if (a.level > 1) shell::apply_level_scales(sh);
            shell.reset(Screen::Loading);
          } else {
            host.log.warn(fmt::format("menu: no solo level {}", a.level));
          }
        } else if constexpr (std::is_same_v<T, MenuAction::QuickPlay>) {
          bv_render::loadstats::start("Quick Play");
          restore_time_limit(server::glue_of(host.server));
          const auto& maps = shell::missions(sh, host.fs, host.log);
          const auto* pick = bv_shell::catalog::pick_quick_play_mission(maps, sh.seed);
          // This return leaves only the visitor, before any rule is changed or Loading is set, so
          // the player lands back on the screen of the choice.
          if (!pick) {
            host.log.warn("menu: Quick Play: no map of worlds 1-3");
            return;
          }
          const std::string path = bv_assets::layout::mission(pick->id).value_or(std::string());
          log(fmt::format("quick play {}", path));
          // The rules are set before the launch. Without a rules server this step is skipped and
          // the launch still goes ahead.
          if (auto* glue = server::glue_of(host.server)) {
            auto& rules = glue->server_for_change();
            rules.default_bots();
            rules.setup.scrum = false;
            rules.setup.teams = false;
          }
          shell::launch_local(sh, host.canvas, host.sched.now, path);
          shell.reset(Screen::Loading);
        } else if constexpr (std::is_same_v<T, MenuAction::StartCustom>) {
          bv_render::loadstats::start("custom game");
          custom_prefs(sh.prefs, host, a.game);
          shell::launch_local(sh, host.canvas, host.sched.now, a.game.mission);
          shell.reset(Screen::Loading);
        } else if constexpr (std::is_same_v<T, MenuAction::Host>) {
          host_prefs(sh.prefs, host, a.game);
          shell::host_game(sh, host.canvas, host.sched.now, a.game.game.mission);
          shell.reset(Screen::Loading);
        } else if constexpr (std::is_same_v<T, MenuAction::Join>) {
          join(a, sh, session::session_of(host.net), host.canvas, host.sched.now);
        } else if constexpr (std::is_same_v<T, MenuAction::Resume>) {
          resume(sh, host.canvas);
        } else if constexpr (std::is_same_v<T, MenuAction::CallVote>) {
          resume(sh, host.canvas);
          send_cmd(client::client_of(host), bv_gameplay::msg::ClientCmd::CallVote{a.map});
        } else if constexpr (std::is_same_v<T, MenuAction::VoteMenu>) {
          resume(sh, host.canvas);
          // The request is marked before the command goes out. The vote screen is not opened here:
          // sync opens it when sh.open_vote is set during a game.
          if (auto* c = client::client_of(host)) c->glue.map_list_requested = true;
          send_cmd(client::client_of(host), bv_gameplay::msg::ClientCmd::MapList{});
        } else if constexpr (std::is_same_v<T, MenuAction::LeaveGame>) {
          leave(sh, host.canvas, host.sched.now);
        } else if constexpr (std::is_same_v<T, MenuAction::Quit>) {
          sh.link->set_time_scale(VarValue::Int(1));
          host.quit = true;
        } else if constexpr (std::is_same_v<T, MenuAction::ReimportGameData>) {
          host.reimport_requested = true;
        } else if constexpr (std::is_same_v<T, MenuAction::Restart>) {
          host.restart_requested = true;
        }
      },
      action.value);
}

}  // namespace bv_engine::menu
