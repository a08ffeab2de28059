/*
 * Exercises the client's key bindings, the actions they trigger and the settings it declares at
 * start, by running them against a Fixture whose fakes record the outcome. Each test sets the
 * state that decides the result, such as platform, current screen or stored values, then calls the
 * function and compares sent commands, screen traces, bindings or log lines. The traces accumulate
 * while a Fixture lives, so their expected contents also fix the order of the calls, and a table
 * row that must start without leftovers builds its own Fixture.
 */
#include "bv_engine/client/game.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include <bv_base/obfuscation.hpp>

#include "bv_engine/shell/shell.hpp"
#include "bv_engine/boot/window_mode.hpp"
#include "fakes.hpp"

namespace bv_engine::client {
namespace {

using bv_gameplay::client::binds::BindAction;
using bv_gameplay::msg::ClientCmd;
using bv_gameplay::msg::ControlCmd;
using bv_shell::vars::VarValue;
using testing::Fixture;

// The player's own bindings file, seen by a freshly indexed file system.
void write_player_binds(Fixture& f, std::string_view text) {
  // The stream is a temporary, so the text is flushed and the file closed at the end of this
  // statement, before the next one indexes the directory. Call this before `init_binds` or
  // `load_binds`, which read through the replaced file system.
  std::ofstream(f.dir / "data/binds.ron") << text;
  f.host.fs = fs::GameFs::with_mods(f.dir / "assets", f.dir / "data", {});
}

// Compares whole recorded lines, so map, modifier, key, action number, `cmd` and `scale` must all
// agree. For example, the Screenshot action bound to F2 is recorded as "GlobalActionMap: F2 38
// cmd=false scale=1".
bool has_bound(const Fixture& f, std::string_view line) {
  return std::find(f.input.bound.begin(), f.input.bound.end(), line) != f.input.bound.end();
}

TEST(ClientBinds, ShippedFileInReleaseOnLinux) {
  Fixture f;
  // Build kind and platform must be set before `init_binds`, because it picks the bindings by them
  // as it runs.
  f.host.release = true;
  f.host.platform = "linux";
  game::init_binds(f.client);
  // Loading the bindings also sets the field of view, without which mouse turning has no effect,
  // as the movement test further down shows.
  EXPECT_EQ(f.client.glue.fov, ClientGlue::Val::Int(90));
  EXPECT_TRUE(has_bound(f, "MoveMap: w 3 cmd=false scale=1"));
  EXPECT_TRUE(has_bound(f, "MoveMap: escape 0 cmd=true scale=1"));
  EXPECT_TRUE(has_bound(f, "GlobalActionMap: ctrl q 37 cmd=false scale=1"));
  // Debug bindings stay out of a release build; the Mac quit key stays off other platforms.
  EXPECT_FALSE(has_bound(f, "MoveMap: z 14 cmd=false scale=1"));
  EXPECT_FALSE(has_bound(f, "GlobalActionMap: ctrl F6 36 cmd=false scale=1"));
  EXPECT_FALSE(has_bound(f, "GlobalActionMap: alt q 37 cmd=false scale=1"));
  // 35 move bindings without 5 debug ones, 13 global ones without 5 debug ones and the Mac quit.
  EXPECT_EQ(f.input.bound.size(), 30u + 7u);
}

// The debug bindings come in addition to the normal ones, but the quit key is exchanged: action 37
// sits on alt q here and must no longer be on ctrl q.
TEST(ClientBinds, DebugBuildOnMacGetsDebugAndMacBindings) {
  Fixture f;
  f.host.release = false;
  f.host.platform = "MacOS";
  game::init_binds(f.client);
  EXPECT_TRUE(has_bound(f, "MoveMap: z 14 cmd=false scale=1"));
  EXPECT_TRUE(has_bound(f, "GlobalActionMap: ctrl F5 35 cmd=true scale=1"));
  EXPECT_TRUE(has_bound(f, "GlobalActionMap: alt q 37 cmd=false scale=1"));
  EXPECT_FALSE(has_bound(f, "GlobalActionMap: ctrl q 37 cmd=false scale=1"));
}

// A player's file replaces a map as a whole and does not merge into it. This one names only
// GlobalActionMap, so the shipped ctrl p binding for action 38 vanishes although the file never
// mentions that key, while MoveMap keeps its shipped contents.
TEST(ClientBinds, PlayerFileReplacesOnlyItsMaps) {
  Fixture f;
  write_player_binds(f,
      "(maps: [(name: \"GlobalActionMap\", binds: [(device: Keyboard, key: \"F2\", action: Screenshot),"
         " (device: Keyboard, key: \"refused\", action: Quit)])])");
  game::init_binds(f.client);
  EXPECT_TRUE(has_bound(f, "MoveMap: w 3 cmd=false scale=1"));
  EXPECT_TRUE(has_bound(f, "GlobalActionMap: F2 38 cmd=false scale=1"));
  EXPECT_FALSE(has_bound(f, "GlobalActionMap: ctrl p 38 cmd=false scale=1"));
  // A key that the input side refuses is reported in the log, and the F2 binding listed ahead of
  // it in the same map stays in force.
  EXPECT_TRUE(f.logged("refused key"));
}

TEST(ClientBinds, BadPlayerFileKeepsTheDefaults) {
  Fixture f;
  // The text stops inside the list, so it cannot be parsed, and the result must equal the defaults
  // rather than be a partly filled set.
  write_player_binds(f, "(maps: [");
  const auto binds = game::load_binds(f.client);
  EXPECT_EQ(binds, game::default_binds(f.client));
  // This has to be an ASSERT, since the next lines index the first log entry.
  ASSERT_EQ(f.host.log.lines().size(), 1u);
  // Only the start and the end of the message are fixed; the parser's own wording in between may
  // change without breaking the test.
  EXPECT_TRUE(f.host.log.lines()[0].second.starts_with("binds.ron: "));
  EXPECT_TRUE(f.host.log.lines()[0].second.ends_with(" (the default bindings apply)"));
}

// A missing shipped file is an ordinary empty result, not an error that stops the client, so
// callers of `default_binds` must cope with having no maps.
TEST(ClientBinds, MissingShippedFileGivesNoBindings) {
  Fixture f;
  std::filesystem::remove(f.dir / "assets/data/binds.ron");
  EXPECT_TRUE(game::default_binds(f.client).maps.empty());
}

// The counter is raised first and then padded with zeros to at least five digits. A count of 6
// gives 00007, while 123455 gives 123456 with all six digits kept, so the width is a minimum and
// not a cut.
TEST(ClientBindAction, ScreenshotNames) {
  Fixture f;
  const struct {
    // Floats hold whole numbers exactly up to 16777216, so adding one to any count in this table
    // loses nothing.
    float before;
    const char* name;
  } cases[] = {
      {6.0f, "screenshots/screenshot_00007.png"},
      {98.0f, "screenshots/screenshot_00099.png"},
      {9999.0f, "screenshots/screenshot_10000.png"},
      {123455.0f, "screenshots/screenshot_123456.png"},
  };
  for (const auto& c : cases) {
    f.client.glue.screenshot_count = c.before;
    game::bind_action(f.client, BindAction::Screenshot, 1);
    EXPECT_EQ(f.client.glue.screenshot_request, c.name);
  }
  // The request still holds the last name from the loop. It is emptied so that a request made by
  // the key release, value 0, would show.
  f.client.glue.screenshot_request.clear();
  game::bind_action(f.client, BindAction::Screenshot, 0);
  EXPECT_EQ(f.client.glue.screenshot_request, "");
}

// The first VoteYes comes before any vote is known and must send nothing. Afterwards yes sends 1
// and no sends 0, and the release of the no key adds no second command.
TEST(ClientBindAction, VotesNeedARunningVote) {
  Fixture f;
  game::bind_action(f.client, BindAction::VoteYes, 1);
  EXPECT_TRUE(f.net.sent.empty());
  f.client.state.vote_status("Arena", 0, 0, 3, 20, 2, 0);
  game::bind_action(f.client, BindAction::VoteYes, 1);
  game::bind_action(f.client, BindAction::VoteNo, 1);
  game::bind_action(f.client, BindAction::VoteNo, 0);
  game::bind_action(f.client, BindAction::VoteMenu, 1);
  EXPECT_EQ(f.net.sent, (std::vector<ClientCmd>{ClientCmd::CastVote{1}, ClientCmd::CastVote{0},
                                                ClientCmd::MapList{}}));
  // The menu does not open yet: the flag remembers that the player asked, and the map list that
  // arrives later opens the menu only if it is set.
  EXPECT_TRUE(f.client.glue.map_list_requested);
}

// The same help key has two meanings. On the play screen it gives "quit_show", exactly as
// EscapeFromGame does, and on the join screen it gives "request_help".
TEST(ClientBindAction, HelpOnThePlayScreenIsEscape) {
  Fixture f;
  f.screens.current = Content::PlayGui;
  game::bind_action(f.client, BindAction::ToggleHelp, 1);
  f.screens.current = Content::joinGameGui;
  game::bind_action(f.client, BindAction::ToggleHelp, 1);
  game::bind_action(f.client, BindAction::EscapeFromGame, 1);
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"quit_show", "request_help", "quit_show"}));
}

// Actions differ in how much input they need: 0.5 is enough for ToggleCamera but not for
// TogglePlayerAi, which reacts to 1. A shared threshold for all actions would break one of these
// rows.
TEST(ClientBindAction, CommandsToTheServer) {
  const struct {
    BindAction action;
    double value;
    std::vector<ClientCmd> sent;
  } cases[] = {
      {BindAction::ToggleCamera, 0.5, {ClientCmd::Control{ControlCmd::ToggleCamera, {}}}},
      {BindAction::ToggleCamera, 0, {}},
      {BindAction::CycleTank, 1, {ClientCmd::Control{ControlCmd::CycleTank, {}}}},
      {BindAction::TogglePlayerAi, 1, {ClientCmd::Control{ControlCmd::TogglePlayerAI, {}}}},
      {BindAction::TogglePlayerAi, 0.5, {}},
      {BindAction::Spawn, 1, {}},  // not a corpse
      {BindAction::DropCameraAtPlayer, 1, {}},
  };
  for (const auto& c : cases) {
    // A new Fixture per row keeps the commands of earlier rows out of `sent`.
    Fixture f;
    game::bind_action(f.client, c.action, c.value);
    EXPECT_EQ(f.net.sent, c.sent) << static_cast<int>(c.action) << " " << c.value;
  }
}

// Spawning is sent only while the player is a corpse; the table above covers the other case. The
// centre print is put up first so that its disappearance is a real change, and it goes at once,
// without an answer from the server.
TEST(ClientBindAction, SpawnAsACorpseClearsTheCentrePrint) {
  Fixture f;
  f.net.corpse = true;
  f.client.state.center_print("Press space", "10", "1", 0);
  game::bind_action(f.client, BindAction::Spawn, 1);
  EXPECT_EQ(f.net.sent, (std::vector<ClientCmd>{ClientCmd::SpawnPlayer{}}));
  EXPECT_FALSE(f.client.state.centre.shown);
}

// Both chat actions work on one dialog, so Chat can close what TeamChat opened. Releasing the key
// changes nothing, and closing also drops the team flag, so it does not linger after the dialog is
// gone.
TEST(ClientBindAction, ChatKeyOpensAndClosesTheDialog) {
  Fixture f;
  game::bind_action(f.client, BindAction::TeamChat, 1);
  EXPECT_TRUE(f.client.state.chat_open);
  EXPECT_TRUE(f.client.state.team_chat);
  game::bind_action(f.client, BindAction::Chat, 0);
  EXPECT_TRUE(f.client.state.chat_open);
  game::bind_action(f.client, BindAction::Chat, 1);
  EXPECT_FALSE(f.client.state.chat_open);
  EXPECT_FALSE(f.client.state.team_chat);
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"push_dialog 2 0", "pop_dialog 2"}));
}

TEST(ClientBindAction, LogModeFullScreenQuitAndStubs) {
  Fixture f;
  game::bind_action(f.client, BindAction::ToggleLogMode, 1);
  // The toggle moves between 2 and 0 and does not stop at 1.
  EXPECT_EQ(f.host.log.mode, 2);
  game::bind_action(f.client, BindAction::ToggleLogMode, 1);
  EXPECT_EQ(f.host.log.mode, 0);
  EXPECT_EQ(f.log_lines(), (std::vector<std::string>{"Setting console logging to on...",
                                                      "Setting console logging to off..."}));
  // Starting from full screen makes the toggle ask for a window, which is the `false` at the end
  // of the recorded mode.
  f.host.video.fullscreen = true;
  game::bind_action(f.client, BindAction::ToggleFullScreen, 1);
  // Quit is called with both values, yet only one "quit" may appear in the trace.
  game::bind_action(f.client, BindAction::Quit, 0);
  game::bind_action(f.client, BindAction::Quit, 1);
  EXPECT_EQ(f.screens.trace, (std::vector<std::string>{"set_mode 800 600 32 false", "quit"}));
  game::bind_action(f.client, BindAction::ToggleConsole, 1);
  game::bind_action(f.client, BindAction::ToggleConsole, 0);
  // An action without an implementation is counted by name on every call, so press and release
  // together give 2.
  EXPECT_EQ(f.client.glue.unsupported["toggleConsole"], 2u);
}

TEST(ClientBindAction, MovementGoesToTheMoveState) {
  Fixture f;
  // The turn speed is read from the settings when the key acts: a full press of 1 turns by 0.1,
  // whereas moving forward uses the value 1 unchanged.
  f.screens.store.set("input.keyboard_turn_speed", "0.1");
  game::bind_action(f.client, BindAction::MoveForward, 1);
  game::bind_action(f.client, BindAction::TurnRight, 1);
  game::bind_action(f.client, BindAction::Fire, 1);
  // This is a reference, so the checks below see the effect of the later Yaw calls as well.
  const auto& m = f.host.play.moves;
  EXPECT_EQ(m.move_forward, 1.0f);
  EXPECT_EQ(m.turn_right, 0.1f);
  EXPECT_EQ(m.trigger_counts[0], 1u);
  // Without a field of view the mouse does not turn the turret.
  game::bind_action(f.client, BindAction::Yaw, 10);
  EXPECT_EQ(m.aim().first, 0.0f);
  f.client.glue.fov = ClientGlue::Val::Int(90);
  game::bind_action(f.client, BindAction::Yaw, 10);
  EXPECT_NE(m.aim().first, 0.0f);
}

// Checks through `value` also pin the stored kind (text, float or integer), while `get` compares
// only the text form.
TEST(ClientDefaults, DeclaresTheTableAndTheDetailLevel) {
  Fixture f;
  game::client_defaults(f.client);
  auto& p = f.screens.store;
  EXPECT_EQ(*p.value("player.name"), VarValue::Str("Bait"));
  EXPECT_EQ(p.get("video.disable_vertical_sync"), "0");
  EXPECT_EQ(*p.value("audio.music_volume"), VarValue::Float(0.8f));
  // 3 is what the table below gives for detail level 2, so the detail settings were declared in
  // the same call.
  EXPECT_EQ(*p.value("terrain.screen_error"), VarValue::Int(3));
  // The lock is stored scrambled: its text must not read "0" directly, but decoding it with the
  // same key word must give "0" back.
  EXPECT_NE(p.get("player.parental_lock"), "0");
  EXPECT_EQ(bv_base::obfuscation::strfrap_decode(bv_base::obfuscation::keys::key_word,
                                                 p.get("player.parental_lock")),
            "0");
}

TEST(ClientDefaults, DetailTableOnlyForExactLevels) {
  const struct {
    VarValue level;
    const char* screen_error;  // "" when no table is declared
  } cases[] = {
      {VarValue::Str("0"), "10"},
      {VarValue::Int(1), "4"},
      {VarValue::Float(2.0f), "3"},
      {VarValue::Str("1.5"), ""},
      {VarValue::Str("3"), ""},
      // The stored kind decides: a float is read as it is, not as its 6-digit text "1"; a text
      // is read as a 32-bit float, to which 1.00000001 is 1; an integer is unsigned.
      {VarValue::Float(1.0000001f), ""},
      {VarValue::Str("1.00000001"), "4"},
      {VarValue::Int(-1), ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.screens.store.set_value("video.detail_level", c.level);
    game::declare_detail(f.client);
    // The printed level can mislead when a row fails: the float 1.0000001 appears as "1".
    EXPECT_EQ(f.screens.store.get("terrain.screen_error"), c.screen_error) << c.level.as_string();
  }
}

// The first call writes the profile and notes its version, which the second call finds current.
// The texture size changed in between must therefore survive; applying the profile again would put
// 512 back over the player's 1024.
TEST(ClientDefaults, VideoProfileOnceUpToDate) {
  Fixture f;
  game::set_video_profile(f.client);
  EXPECT_EQ(f.screens.store.get("opengl.max_texture_dim"), "512");
  f.screens.store.set("opengl.max_texture_dim", "1024");
  game::set_video_profile(f.client);
  EXPECT_EQ(f.screens.store.get("opengl.max_texture_dim"), "1024");
  EXPECT_EQ(f.log_lines(), (std::vector<std::string>{"Checking video card profiles...",
                                                     "Updating video card profile.",
                                                     "Checking video card profiles...",
                                                     "...up to date."}));
}

// Creating the window's canvas checks the profile of the client glue in the host's client
// slot; a host without the client glue only sets its video mode.
TEST(ClientDefaults, CreatingTheCanvasChecksTheVideoProfile) {
  for (const bool with_glue : {true, false}) {
    Fixture f;
    // The shell has to exist first, because the settings passed to `create_canvas` are taken from
    // it.
    f.host.shell = std::make_unique<shell::Shell>();
    // The Fixture's own client does not count here; what matters is whether the host's slot is
    // filled. The new client is wired to the same fakes, so its writes land in the store checked
    // below.
    if (with_glue) f.host.client = std::make_unique<Client>(f.host, Ports{f.net, f.screens, f.rules, f.input});
    video::create_canvas(f.host.video, f.host.canvas, f.host.log, shell::of(f.host.shell).prefs.values(), f.host.client,
                          "OpenBV");
    EXPECT_EQ(f.screens.store.get("video.profile_version"), with_glue ? "4" : "");
    EXPECT_EQ(f.screens.store.get("opengl.max_texture_dim"), with_glue ? "512" : "");
    // No key set: the settings table's default window, full screen.
    std::vector<std::string> expected{"Video mode 800x600x32 fullscreen (OpenGL)"};
    // The profile lines follow the mode line, so the order of the log also shows that the mode is
    // set before the profile is checked.
    if (with_glue) expected.insert(expected.end(), {"Checking video card profiles...", "Updating video card profile."});
    EXPECT_EQ(f.log_lines(), expected);
  }
}

}  // namespace
}  // namespace bv_engine::client
