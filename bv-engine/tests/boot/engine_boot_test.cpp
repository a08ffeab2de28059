// The engine as the program builds it, over its own asset tree: the default boot launches a
// dedicated game on the command line's mission, or starts the client up to the main menu, and
// the settings are written when the engine shuts down.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>

#include "../own_engine.hpp"
#include "bv_engine/host/canvas.hpp"
#include "bv_engine/client/connection.hpp"
#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/client/input.hpp"
#include "bv_engine/input/input.hpp"
#include "bv_engine/engine/engine.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine {
namespace {

using bv_base::testing::TempDir;

bool logged(const host::EngineHost& host, std::string_view text) {
  const auto& lines = host.log.lines();
  return std::any_of(lines.begin(), lines.end(), [text](const auto& line) { return line.second == text; });
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An engine over the program's own assets with the given game arguments, as the entry builds
// it; `c` and `glue` are its client glue and rules-server glue.
class DefaultBoot : public ::testing::Test {
 protected:
  void start(std::vector<std::string> args) {
    engine.reset();
    auto made = testing::own_engine(tmp / "user");
    ASSERT_TRUE(made);
    engine.emplace(std::move(*made));
    engine->args = std::move(args);
    c = client::client_of(engine->host);
    ASSERT_NE(c, nullptr);
    glue = server::glue_of(engine->host.server);
    ASSERT_NE(glue, nullptr);
  }
  void boot(std::vector<std::string> args) {
    ASSERT_NO_FATAL_FAILURE(start(std::move(args)));
    ASSERT_TRUE(engine->boot());
  }

  TempDir tmp{"engine_boot"};
  std::optional<engine::Engine> engine;
  client::Client* c = nullptr;
  server::ServerGlue* glue = nullptr;
};

TEST_F(DefaultBoot, DedicatedLaunchesTheRulesServerOnTheMissionAndHostsIt) {
  ASSERT_NO_FATAL_FAILURE(boot({"-dedicated", "-mission", "bv1_5", "-game", "TB"}));
  auto& host = engine->host;
  EXPECT_TRUE(logged(host, "\n--------- Starting Dedicated Server ---------"));
  EXPECT_FALSE(logged(host, "--------- Initializing OpenBV: Client ---------"));
  EXPECT_FALSE(host.canvas.created) << "a dedicated server opens no canvas";

  {
    const auto& rules = glue->server_for_read();
    EXPECT_TRUE(rules.setup.dedicated);
    EXPECT_TRUE(rules.setup.teams);
    EXPECT_FALSE(rules.setup.scrum);
    EXPECT_EQ(rules.session.mission, "missions/bv1_5.ron");
  }
  ASSERT_TRUE(host.play.mission) << "the mission was not loaded";

  for (int i = 0; i < 200; ++i) engine->tick();
  EXPECT_EQ(host.sched.now, 200u * 32u);
  ASSERT_TRUE(host.play.sim) << "no world was built for the hosted mission";
  // The mission's objects are in the world and the round runs; the default bot slots wait as
  // clients until a player enters (their tanks spawn with the first player).
  EXPECT_FALSE(host.play.sim->world.triggers.empty());
  const auto& rules = glue->server_for_read();
  EXPECT_TRUE(rules.round_running.value_or(false));
  EXPECT_EQ(glue->bots.size(), 6u);
}

TEST_F(DefaultBoot, ClientStartsUpToTheMainMenu) {
  ASSERT_NO_FATAL_FAILURE(boot({"-windowed"}));
  auto& host = engine->host;
  EXPECT_TRUE(logged(host, "--------- Initializing OpenBV: Client ---------"));
  EXPECT_TRUE(host.canvas.created);
  EXPECT_TRUE(host.video.video_changed);
  EXPECT_FALSE(host.video.fullscreen);
  EXPECT_EQ(host.canvas.content(), std::optional<std::uint8_t>(canvas::loadPlayerGui));
  EXPECT_TRUE(shell::of(host.shell).active);
  EXPECT_FALSE(server::glue_of(host.server)->server_for_read().setup.dedicated);
  // The key bindings went into the host's maps.
  EXPECT_FALSE(host.input.bindings("MoveMap").empty());
  EXPECT_FALSE(host.input.bindings(input::kGlobalMap).empty());
  EXPECT_TRUE(engine->menu != nullptr);
}

TEST_F(DefaultBoot, TheClientGlueDrivesTheHostsCanvasMapsAndShell) {
  ASSERT_NO_FATAL_FAILURE(boot({}));
  auto& host = engine->host;
  c->glue.capture_follows_cursor = true;

  // The client's loading screen shows the cursor, which frees the pointer.
  c->ports.screens.show(client::Content::loadingGui, "");
  EXPECT_EQ(host.canvas.content(), std::optional<std::uint8_t>(canvas::loadingGui));
  c->ports.screens.set_content(client::Content::loadingGui);
  EXPECT_TRUE(host.canvas.cursor_on);
  host.canvas.pointer_capture = true;
  c->ports.screens.set_content(client::Content::loadingGui);
  EXPECT_TRUE(host.canvas.pointer_capture) << "the cursor rule acts only when the cursor changes";

  // Opening the play screen wakes it: the movement map is pushed, the player list shown, the
  // cursor hidden and the pointer captured.
  host.canvas.pointer_capture = false;
  c->ports.screens.set_content(client::Content::PlayGui);
  EXPECT_EQ(host.input.stack(), std::vector<std::string>{"movemap"});
  EXPECT_TRUE(host.canvas.has(canvas::PlayerListGui));
  EXPECT_FALSE(host.canvas.cursor_on);
  EXPECT_TRUE(host.canvas.pointer_capture);
  // A bound key reaches the movement state the game step takes through the maps.
  client::input::key(*c, SDL_SCANCODE_W, true, std::nullopt);
  EXPECT_EQ(host.play.moves.move_forward, 1.0f);
  client::input::release_input(*c);
  EXPECT_EQ(host.play.moves.move_forward, 0.0f);
  // So does a mouse axis: the default binding of the mouse's x axis aims right.
  client::input::mouse_axis(*c, input::kMouseX, 10.0f);
  EXPECT_GT(host.play.moves.yaw, 0.0f);
  // Escape is bound press-only and opens the pause menu, which takes the movement map away.
  client::input::key(*c, SDL_SCANCODE_ESCAPE, true, std::nullopt);
  EXPECT_TRUE(shell::of(host.shell).open_pause);
  EXPECT_TRUE(host.input.stack().empty());
  shell::quit_hide(shell::of(host.shell), host.canvas);
  EXPECT_EQ(host.input.stack(), std::vector<std::string>{"movemap"});
  // Leaving the play screen takes the movement map away again.
  c->ports.screens.set_content(client::Content::EndGameGui);
  EXPECT_TRUE(host.input.stack().empty());
  EXPECT_EQ(c->state.loading_progress, "0");

  auto& sh = shell::of(host.shell);
  c->ports.screens.set_pending("Leave?", 0, true);
  ASSERT_TRUE(sh.message);
  EXPECT_EQ(sh.message->text, "Leave?");
  EXPECT_EQ(sh.message->leave_on_no, 1);
  c->ports.screens.set_mode(1024, 768, 32, false);
  EXPECT_EQ(host.video.video_width, 1024u);
  EXPECT_EQ(sh.prefs.get("video.resolution"), "1024 768 32");

  c->ports.screens.record_mp_game(3, 1);
  EXPECT_TRUE(std::filesystem::exists(tmp / "user" / "players.ron"));

  // The shell's launches store their return screen in the client glue.
  shell::launch_local(shell::of(host.shell), host.canvas, host.sched.now, "missions/bv1_5.ron");
  EXPECT_EQ(c->glue.return_content, canvas::tankSelectionGui);
  EXPECT_EQ(host.canvas.content(), std::optional<std::uint8_t>(canvas::loadingGui));
}

TEST_F(DefaultBoot, RulesPortFlipsTheAiSwitchAndDestroysTheHostedGame) {
  ASSERT_NO_FATAL_FAILURE(boot({}));
  auto& host = engine->host;

  EXPECT_FALSE(c->ports.rules.solo_campaign());
  const bool ai = glue->server_for_read().setup.player_ai;
  c->ports.rules.toggle_player_ai();
  EXPECT_EQ(glue->server_for_read().setup.player_ai, !ai);

  shell::host_game(shell::of(host.shell), host.canvas, host.sched.now, "missions/bv1_5.ron");
  ASSERT_TRUE(host.play.mission);
  for (int i = 0; i < 3; ++i) engine->tick();
  const auto timer = glue->with_server(host, [](bv_gameplay::server::Server& s, server::Bridge& b) {
    s.round_timer = s.timers.schedule(b, 60000, bv_gameplay::server::timers::RefreshPlayers{});
    return *s.round_timer;
  });
  ASSERT_TRUE(timer);
  ASSERT_TRUE(host.sched.timers.contains(*timer));
  // The client's disconnect ends the hosted game through the port and cancels its round timer.
  client::connection::disconnect(*c);
  const auto& rules = glue->server_for_read();
  EXPECT_FALSE(rules.round_timer);
  EXPECT_FALSE(rules.timers.pending().contains(*timer));
  EXPECT_FALSE(host.sched.timers.contains(*timer));
  EXPECT_FALSE(rules.round_running.value_or(false));
  EXPECT_FALSE(rules.session.networked);
  EXPECT_FALSE(host.play.mission) << "the mission group stays after the game was destroyed";
  EXPECT_EQ(host.canvas.content(), std::optional<std::uint8_t>(canvas::joinGameGui));
}

TEST_F(DefaultBoot, InProcessHudCommandsAndScoresReachTheClient) {
  ASSERT_NO_FATAL_FAILURE(boot({}));

  glue->outside().local_hud(bv_gameplay::msg::HudMsg(bv_gameplay::msg::HudMsg::Kind::Lives, "2"));
  EXPECT_EQ(c->state.solo.life_icons, (std::array<bool, 4>{true, true, false, false}));
  glue->outside().set_kda({{7, {3, 1, 2}}}, true);
  const auto kda = c->state.players.kdas.find(7);
  ASSERT_NE(kda, c->state.players.kdas.end());
  EXPECT_EQ(kda->second, (bv_gameplay::client::players::Kda{3, 1, 2}));
}

TEST_F(DefaultBoot, ShutdownWritesTheSettingsTheNextBootReads) {
  ASSERT_NO_FATAL_FAILURE(boot({}));
  shell::set_pref(shell::of(engine->host.shell), "server.name", "Settings Round Trip");
  engine->shutdown();
  engine.reset();
  EXPECT_NE(read_file(tmp / "user" / "settings.ron").find("Settings Round Trip"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(boot({"-dedicated"}));
  EXPECT_EQ(shell::of(engine->host.shell).prefs.get("server.name"), "Settings Round Trip");
  EXPECT_TRUE(logged(engine->host, "No mission specified (use -mission filename)"));
}

TEST_F(DefaultBoot, HelpStopsTheBootAndShutdownSavesNothing) {
  ASSERT_NO_FATAL_FAILURE(start({"-help"}));
  EXPECT_FALSE(engine->boot());
  EXPECT_FALSE(engine->host.canvas.created);
  engine->shutdown();
  EXPECT_FALSE(std::filesystem::exists(tmp / "user" / "settings.ron"));
}

}  // namespace
}  // namespace bv_engine
