// The menu bridge over a booted engine: the client start reaches the main menu through the
// menus, the bridge follows the canvas and the shell's requests, and each menu action is
// carried out on the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <bv_gui/context.hpp>
#include <bv_menu/testing/drawn.hpp>

#include "bv_engine/tick/step.hpp"
#include "bv_engine/hud/view.hpp"
#include "menu/fixture.hpp"

namespace bv_engine::menu_test {
namespace {

using bv_menu::MenuAction;
using bv_menu::Screen;

// One menu pass over the engine with the given events.
bv_gui::FullOutput pass(bv_gui::Context& ctx, engine::Engine& engine, std::vector<bv_gui::Event> events = {}) {
  bv_gui::RawInput in;
  in.events = std::move(events);
  return menu::run_frame(ctx, std::move(in), engine.menu.get(), engine.host);
}

bv_gui::event::KeyEvent key(bv_gui::Key k) { return {k, true, false, {}}; }

TEST_F(MenuEngine, AClientStartReachesTheMainMenuThroughTheMenus) {
  auto& bridge = *engine->menu;
  EXPECT_EQ(bridge.mode, menu::Mode::Shell);
  bv_gui::Context ctx;
  (void)pass(ctx, *engine);  // the menu fonts are installed
  const auto drawn = pass(ctx, *engine);
  EXPECT_FALSE(drawn.shapes.empty());
  EXPECT_EQ(bridge.shell.top(), Screen::PlayerSelect);
  EXPECT_EQ(bridge.data.actions.front(), "content loadplayergui -> Shell PlayerSelect");
  // No profile yet: the new-player dialog opens once.
  ASSERT_TRUE(bridge.shell.new_player.has_value());
  EXPECT_TRUE(bridge.new_player_prompted);
  (void)pass(ctx, *engine, {bv_gui::event::Text{"Ann"}});
  (void)pass(ctx, *engine, {key(bv_gui::Key::enter)});
  (void)pass(ctx, *engine);
  EXPECT_EQ(frame().current_player(), std::optional<std::string>("Ann"));
  EXPECT_EQ(bridge.shell.top(), Screen::MainMenu);
  EXPECT_FALSE(bridge.shell.new_player.has_value());
}

TEST_F(MenuEngine, TheDialogForANewPlayerOpensOnlyOnce) {
  auto& bridge = *engine->menu;
  bv_gui::Context ctx;
  (void)pass(ctx, *engine);
  (void)pass(ctx, *engine);
  ASSERT_TRUE(bridge.shell.new_player.has_value());
  bridge.shell.new_player.reset();  // closed by the player
  (void)pass(ctx, *engine);
  (void)pass(ctx, *engine);
  EXPECT_FALSE(bridge.shell.new_player.has_value());
}

// A mission named on the command line of a first start waits for a player: the New player
// dialog shows, nothing starts while it is open (or cancelled), and the game starts, with no
// tutorial prompt in its way, once the player is made.
TEST_F(MenuEngine, AMissionFromTheCommandLineStartsOnceTheFirstPlayerIsMade) {
  auto& bridge = *engine->menu;
  bridge.start_after_player = "missions/bv1_5.ron";
  bridge.data.tutorial_prompt = false;
  bv_gui::Context ctx;
  const auto loading = [&] { return host().canvas.content() == std::optional<std::uint8_t>(canvas::loadingGui); };
  (void)pass(ctx, *engine);
  (void)pass(ctx, *engine);
  ASSERT_TRUE(bridge.shell.new_player.has_value());
  EXPECT_EQ(bridge.shell.top(), Screen::PlayerSelect);
  (void)pass(ctx, *engine, {key(bv_gui::Key::escape)});
  (void)pass(ctx, *engine);
  EXPECT_FALSE(bridge.shell.new_player.has_value());
  EXPECT_FALSE(loading()) << "no game without a player";
  EXPECT_TRUE(bridge.start_after_player.has_value());
  bridge.shell.show_new_player_dialog("");
  (void)pass(ctx, *engine, {bv_gui::event::Text{"Ann"}});
  (void)pass(ctx, *engine, {key(bv_gui::Key::enter)});
  EXPECT_EQ(frame().current_player(), std::optional<std::string>("Ann"));
  (void)pass(ctx, *engine);
  EXPECT_FALSE(bridge.start_after_player.has_value());
  EXPECT_TRUE(loading()) << host().canvas.describe();
  EXPECT_EQ(bridge.shell.top(), Screen::Loading);
  EXPECT_NE(std::find(bridge.data.actions.begin(), bridge.data.actions.end(),
                      "start missions/bv1_5.ron for the new player"),
            bridge.data.actions.end());
  for (int i = 0; i < 3000 && host().canvas.content() != std::optional<std::uint8_t>(canvas::PlayGui); ++i) {
    engine->tick();
    sync_menu();
  }
  EXPECT_EQ(host().canvas.content(), std::optional<std::uint8_t>(canvas::PlayGui)) << host().canvas.describe();
}

TEST_F(MenuEngine, TheBridgeFollowsTheCanvas) {
  auto& bridge = *engine->menu;
  const auto to = [&](std::uint8_t content) {
    canvas::set_content_raw(host().canvas, host().sched.now, content);
    sync_menu();
  };
  to(canvas::PlayGui);
  EXPECT_EQ(bridge.mode, menu::Mode::InGame);
  to(canvas::loadingGui);
  EXPECT_EQ(bridge.mode, menu::Mode::Shell);
  EXPECT_EQ(bridge.shell.top(), Screen::Loading);
  to(canvas::PlayGui);
  bridge.shell.open(Screen::Help);
  to(canvas::connErrorGui);
  EXPECT_EQ(bridge.mode, menu::Mode::Shell);
  EXPECT_EQ(bridge.shell.top(), Screen::Help) << "a connection error leaves the menu where it was";
  to(canvas::soloPlayGui);
  EXPECT_EQ(bridge.shell.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Solo}));
  to(canvas::joinGameGui);
  EXPECT_EQ(bridge.shell.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Online}));
  host().sched.now = 5000;
  to(canvas::EndGameGui);
  EXPECT_EQ(bridge.data.results_time, std::optional<std::uint32_t>(5000));
  to(canvas::PlayGui);
  EXPECT_FALSE(bridge.data.results_time);
  EXPECT_EQ(bridge.data.actions.back(), "content playgui -> InGame MainMenu");

  // A pause request over the vote menu keeps the vote menu; a new content drops the overlay.
  sh().open_vote = true;
  sync_menu();
  ASSERT_TRUE(bridge.overlay);
  EXPECT_EQ(bridge.overlay->top(), Screen::VoteMap);
  sh().open_pause = true;
  sync_menu();
  EXPECT_EQ(bridge.overlay->top(), Screen::VoteMap);
  EXPECT_FALSE(sh().open_pause) << "the request is taken";
  to(canvas::loadingGui);
  EXPECT_FALSE(bridge.overlay);
  sh().open_help = true;
  sync_menu();
  EXPECT_EQ(bridge.shell.top(), Screen::Help);
}

// A message in play (target practice's welcome) shows over the game alone: the pause menu,
// which the player did not open, is not drawn beneath it; answering it leaves the game.
TEST_F(MenuEngine, AMessageInPlayShowsAloneOverTheGame) {
  auto& bridge = *engine->menu;
  bv_gui::Context ctx;
  (void)pass(ctx, *engine);  // the menu fonts are installed
  canvas::set_content_raw(host().canvas, host().sched.now, canvas::PlayGui);
  EXPECT_TRUE(pass(ctx, *engine).shapes.empty()) << "nothing over the game without a message";
  sh().message = shell::ShellMessage{"Welcome to target practice.", 2, 0};
  const auto shown = pass(ctx, *engine);
  EXPECT_TRUE(bv_menu::testing::drew(ctx, shown, "Welcome to target practice.", 26.0f));
  EXPECT_FALSE(bv_menu::testing::drew(ctx, shown, "Paused", 34.0f, true));
  (void)pass(ctx, *engine, {key(bv_gui::Key::enter)});
  EXPECT_FALSE(sh().message);
  EXPECT_TRUE(pass(ctx, *engine).shapes.empty());
  // The pause menu the player opens is drawn.
  sh().open_pause = true;
  const auto paused = pass(ctx, *engine);
  EXPECT_TRUE(bv_menu::testing::drew(ctx, paused, "Paused", 34.0f, true));
  EXPECT_EQ(bridge.mode, menu::Mode::InGame);
}

// A custom game's next round starts clean: the last round's clock, shown in its last seconds,
// is not carried into the new round, and the view follows the player's own new tank, on which
// no bot stands.
TEST_F(MenuEngine, TheNextRoundStartsWithItsOwnClockOnThePlayersOwnTank) {
  ASSERT_TRUE(start_custom({{"Mal", bv_menu::backend::BotSkill::Gold, 2, bv_menu::backend::Team::Auto},
                            {"Kai", bv_menu::backend::BotSkill::Gold, 1, bv_menu::backend::Team::Auto}}));
  const auto run_until = [&](const std::function<bool()>& done, int most) {
    for (int i = 0; i < most && !done(); ++i) {
      engine->tick();
      sync_menu();
    }
    return done();
  };
  const auto playing = [&] { return host().canvas.content() == std::optional<std::uint8_t>(canvas::PlayGui); };
  const auto clock = [&] {
    const auto view = hud::hud_view(*engine, 1280, 720, host().sched.now, std::nullopt, 90.0f);
    return view ? view->clock : std::nullopt;
  };
  ASSERT_TRUE(run_until(playing, 3000)) << host().canvas.describe();
  // The round's last seconds: the clock shows, then the round ends.
  glue().with_server(host(), [](auto& s, auto& b) { s.round_warning(b); });
  ASSERT_TRUE(run_until([&] { return clock().has_value(); }, 400)) << "the clock shows for the last 30 s";
  glue().with_server(host(), [](auto& s, auto& b) { s.cycle_round(b); });
  ASSERT_TRUE(run_until([&] { return !playing(); }, 200));
  ASSERT_TRUE(run_until(playing, 3000)) << "the next round";
  auto* step = dynamic_cast<game::tick::GameStep*>(host().game.get());
  ASSERT_NE(step, nullptr);
  for (int frame = 0; frame < 20; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_FALSE(clock()) << "the last round's clock: " << clock().value_or("");
    ASSERT_TRUE(host().play.sim);
    const auto& sim = *host().play.sim;
    const auto own = game::tick::controlled_tank(host().net, host().server, step->hooks(), sim);
    const auto local = glue().server_for_read().roster.local_player();
    ASSERT_TRUE(local);
    const auto& clients = glue().server_for_read().roster.clients;
    const auto mine = clients.at(*local).tank;
    if (own) {
      ASSERT_TRUE(mine) << "the view follows a tank the player does not have";
      EXPECT_EQ(sim.entities.tank(*mine), own) << "the view follows another tank than the player's";
      const auto* me = sim.world.tank(*own);
      ASSERT_NE(me, nullptr);
      for (const auto& tank : sim.world.tanks) {
        if (tank.id == *own || tank.removed) continue;
        EXPECT_GT(bv_assets::math::length(tank.position - me->position), 3.0f) << "a tank on the player's own";
      }
    }
    engine->tick();
    sync_menu();
  }
}

// The game step's hints reach the player: the own tank's ammunition falling to its line shows
// the ammunition hint in the bottom print.
TEST_F(MenuEngine, AHintOfTheGameStepShowsInTheBottomPrint) {
  ASSERT_TRUE(start_custom());
  auto* step = dynamic_cast<game::tick::GameStep*>(host().game.get());
  ASSERT_NE(step, nullptr);
  const auto own = [&]() -> std::optional<bv_game::TankId> {
    if (!host().play.sim) return std::nullopt;
    return game::tick::controlled_tank(host().net, host().server, step->hooks(), *host().play.sim);
  };
  const auto playing = [&] { return host().canvas.content() == std::optional<std::uint8_t>(canvas::PlayGui); };
  for (int i = 0; i < 3000 && !(playing() && own()); ++i) {
    engine->tick();
    sync_menu();
  }
  ASSERT_TRUE(own()) << host().canvas.describe();
  engine->tick();  // the step watches the full magazine
  auto* tank = host().play.sim->world.tank(*own());
  ASSERT_NE(tank, nullptr);
  ASSERT_TRUE(tank->weapon);
  ASSERT_EQ(client().state.bottom.text.find(game::tick::kAmmoHint), std::string::npos) << "no hint yet";
  tank->ammo = 0;
  engine->tick();
  const auto& bottom = client().state.bottom;
  EXPECT_TRUE(bottom.shown);
  EXPECT_NE(bottom.text.find(game::tick::kAmmoHint), std::string::npos) << bottom.text;
}

TEST_F(MenuEngine, JoinRecordsTheAddressAndShowsTheLoadingTexts) {
  auto& bridge = *engine->menu;
  bridge.apply(MenuAction{MenuAction::Join{"IP:IP:127.0.0.1:9", "pw-secret", bv_menu::backend::Team::Blue}}, engine->host);
  EXPECT_EQ(sh().prefs.recent_servers().front(), "127.0.0.1:9");
  EXPECT_EQ(sh().loading.title, "Joining 127.0.0.1:9");
  EXPECT_EQ(sh().loading.text, "Connecting to 127.0.0.1:9");
  EXPECT_EQ(bridge.shell.top(), Screen::Loading);
  EXPECT_EQ(bridge.data.actions.back(), "Join { address: \"IP:IP:127.0.0.1:9\", password: <set>, team: Blue }");
  EXPECT_FALSE(any_log_holds("pw-secret"));
}

TEST_F(MenuEngine, SoloStartsApplyLevelScalesAboveTheFirstLevel) {
  auto& bridge = *engine->menu;
  ASSERT_TRUE(frame().create_player("Ann"));
  bridge.apply(MenuAction{MenuAction::StartSoloAt{1}}, engine->host);
  EXPECT_EQ(bridge.shell.top(), Screen::Loading);
  ASSERT_TRUE(sh().run);
  EXPECT_FALSE(glue().tank_scales) << "level 1 plays at its own scales";
  bridge.apply(MenuAction{MenuAction::LeaveGame{}}, engine->host);
  EXPECT_FALSE(sh().run);
  bridge.apply(MenuAction{MenuAction::StartSoloAt{3}}, engine->host);
  EXPECT_TRUE(glue().tank_scales);
}

TEST_F(MenuEngine, LeavingAGameWithoutAReturnScreenEndsOnTheTankChoice) {
  auto& bridge = *engine->menu;
  ASSERT_TRUE(frame().create_player("Ann"));
  bridge.apply(MenuAction{MenuAction::QuickPlay{}}, engine->host);
  EXPECT_EQ(bridge.shell.top(), Screen::Loading);
  for (int i = 0; i < 5; ++i) engine->tick();
  client().glue.return_content = client::kNoContent;
  bridge.apply(MenuAction{MenuAction::LeaveGame{}}, engine->host);
  EXPECT_EQ(host().canvas.content(), std::optional<std::uint8_t>(canvas::tankSelectionGui));
  sync_menu();
  EXPECT_EQ(bridge.shell.top(), Screen::MainMenu);
}

TEST_F(MenuEngine, QuitReimportAndRestartSetTheHostsFlags) {
  auto& bridge = *engine->menu;
  bridge.apply(MenuAction{MenuAction::ReimportGameData{}}, engine->host);
  bridge.apply(MenuAction{MenuAction::Restart{}}, engine->host);
  EXPECT_FALSE(host().quit);
  bridge.apply(MenuAction{MenuAction::Quit{}}, engine->host);
  EXPECT_TRUE(host().reimport_requested);
  EXPECT_TRUE(host().restart_requested);
  EXPECT_TRUE(host().quit);
}

TEST_F(MenuEngine, ResumeDropsTheOverlayAndVotesReachTheServer) {
  auto& bridge = *engine->menu;
  canvas::set_content_raw(host().canvas, host().sched.now, canvas::PlayGui);
  sh().open_pause = true;
  sync_menu();
  ASSERT_TRUE(bridge.overlay);
  bridge.apply(MenuAction{MenuAction::Resume{}}, engine->host);
  EXPECT_FALSE(bridge.overlay);
  bridge.apply(MenuAction{MenuAction::VoteMenu{}}, engine->host);
  EXPECT_TRUE(client().glue.map_list_requested);
}

}  // namespace
}  // namespace bv_engine::menu_test
