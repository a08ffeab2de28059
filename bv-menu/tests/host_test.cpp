// The Host tab and the map, rotation and bot tables, over the recording fake backend.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bv_menu/screens/host.hpp"
#include "bv_menu/screens/selectors.hpp"
#include "screen_harness.hpp"

namespace {

using bv_gui::Key;
using bv_gui::Rect;
using bv_gui::Vec2;
using bv_menu::MenuAction;
using bv_menu::Screen;
using bv_menu::backend::BotSetup;
using bv_menu::backend::BotSkill;
using bv_menu::backend::HostGame;
using bv_menu::backend::MissionInfo;
using bv_menu::backend::Team;
using bv_menu::testing::FakeBackend;
using bv_menu::testing::ScreenHarness;
using bv_menu::testing::typed;
namespace ev = bv_menu::testing::ev;
namespace gfx = bv_menu::screens::gfx;
namespace host = bv_menu::screens::host;
namespace sel = bv_menu::screens::selectors;

// Widgets drawn straight into a context, with clicks that never become double clicks unless asked.
struct Widgets {
  // The context and menu state live as long as the struct, so what a widget remembers between
  // passes, such as a press waiting for its release, survives from one pass to the next.
  bv_gui::Context ctx;
  bv_menu::MenuState state;
  // Seconds on a clock that moves only in click, so the time between two clicks is exact and does
  // not depend on how fast the test runs.
  double now = 1.0;
  // Run again in each pass. The lambdas given here capture test variables by reference, so those
  // variables must outlive the struct, and a change to them shows in the next pass.
  std::function<void(gfx::Gfx&)> draw;

  // The widgets are drawn once before any event arrives, so whatever they draw from has to be set
  // up before construction.
  explicit Widgets(std::function<void(gfx::Gfx&)> d) : draw(std::move(d)) { pass({}); }
  void pass(std::vector<bv_gui::Event> events) {
    bv_gui::RawInput in;
    in.time = now;
    in.events = std::move(events);
    ctx.run(std::move(in), [&](bv_gui::Context& c) { bv_menu::screens::frame(c, state, 0, false, draw); });
  }
  void click(Vec2 at, bool quick = false) {
    // An ordinary click comes a full second after the one before and stands alone; a quick one
    // follows after 0.05 seconds and makes a double click.
    now += quick ? 0.05 : 1.0;
    // Move, press and release each get a pass of their own at the same time, so the widget under
    // the pointer has been drawn with the pointer on it before the button goes down.
    pass({ev::move(at.x, at.y)});
    pass({ev::press(at.x, at.y)});
    pass({ev::release(at.x, at.y)});
  }
};

// The suffix is matched in either case and goes together with the spaces after it, while leading
// spaces stay; a name that is nothing but the suffix is kept. A new bot takes the first listed
// name not in use, and when none is free it is numbered one above the bot count: two bots give
// "Bot 3".
TEST(Selectors, BotLabelsNewBotsAndCycles) {
  EXPECT_EQ(sel::bot_label("  Gul [bot]  "), "  Gul");
  EXPECT_EQ(sel::bot_label("Hum [Bot]"), "Hum");
  EXPECT_EQ(sel::bot_label("[Bot]  "), "[Bot]");
  EXPECT_EQ(sel::bot_label(" Plain  "), " Plain");
  const std::vector<std::string> names{"Hum [Bot]", "Zed [Bot]"};
  std::vector<BotSetup> bots{{"Hum [Bot]", BotSkill::Gold, 2, Team::Blue}};
  EXPECT_EQ(sel::new_bot(bots, names), (BotSetup{"Zed [Bot]", BotSkill::Bronze, 0, Team::Auto}));
  bots.push_back({"Zed [Bot]", BotSkill::Bronze, 0, Team::Auto});
  EXPECT_EQ(sel::new_bot(bots, names).name, "Bot 3");
  EXPECT_EQ(sel::new_bot({}, {}).name, "Bot 1");
  EXPECT_EQ(sel::next(sel::next(sel::next(BotSkill::Bronze))), BotSkill::Bronze);
  EXPECT_EQ(sel::next(BotSkill::Silver), BotSkill::Gold);
  EXPECT_EQ(sel::next(sel::next(sel::next(Team::Auto))), Team::Auto);
  EXPECT_EQ(sel::next(Team::Green), Team::Blue);
}

// Rotations hold the first field, the path, and it is by path that a row is matched to a rotation
// entry. The fourth field is the world name that picks a colour.
const std::vector<MissionInfo> kMissions{{"missions/a.ron", "a", "Alpha", "Green"},
                                         {"missions/b.ron", "b", "Beta", "Red"},
                                         {"missions/c.ron", "c", "Gamma", "Moon"}};
// Rows of a table over (0, 0)-(600, 400): below the 2-point frame and the band (2..42), 35 high.
Vec2 map_row(std::size_t i) { return {200.0f, 42.0f + 35.0f * static_cast<float>(i) + 17.0f}; }

// A click on a map outside the rotation appends it and a click on one inside removes it, unless
// that would leave the rotation empty. New maps go to the end, so the order of clicks is the order
// of play, as the case with the unknown entry shows.
TEST(Selectors, RotationClicksAddRemoveAndDoubleClickKeepsOneMap) {
  struct Case {
    std::vector<std::string> start;
    std::vector<std::size_t> clicks;
    bool double_click;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {{"missions/a.ron"}, {0}, false, {"missions/a.ron"}},  // the last map stays
      {{"missions/a.ron"}, {1}, false, {"missions/a.ron", "missions/b.ron"}},
      {{"missions/a.ron", "missions/b.ron", "missions/c.ron"}, {1}, false, {"missions/a.ron", "missions/c.ron"}},
      {{"missions/a.ron", "missions/b.ron"}, {2}, true, {"missions/c.ron"}},
      {{"missions/x.ron"}, {0}, false, {"missions/x.ron", "missions/a.ron"}},  // unknown entries stay
  };
  for (const Case& c : cases) {
    std::vector<std::string> rotation = c.start;
    // The table edits this copy through the reference, so the result can be read without any
    // return value.
    Widgets w([&](gfx::Gfx& g) { sel::rotation_table(g, "rot", {{0, 0}, {600, 400}}, kMissions, rotation); });
    for (std::size_t row : c.clicks) {
      w.click(map_row(row));
      // In the double-click case the first click on c would alone give a, b, c; the second, 0.05
      // seconds later, leaves c by itself instead of taking it out again.
      if (c.double_click) w.click(map_row(row), true);
    }
    EXPECT_EQ(rotation, c.after);
  }
}

TEST(Selectors, MapTableReportsTheClickedRowAndNothingWhenEmpty) {
  std::optional<std::size_t> clicked;
  std::vector<MissionInfo> missions = kMissions;
  Widgets w([&](gfx::Gfx& g) {
    // Only a pass that reports a row writes the variable, so a later pass without a click does not
    // wipe the answer.
    if (auto r = sel::map_table(g, "maps", {{0, 0}, {600, 400}}, missions, "missions/b.ron")) clicked = r;
  });
  // Row 2 has its middle at 42 + 70 + 17 = 129 points.
  w.click(map_row(2));
  EXPECT_EQ(clicked, 2u);
  // Without the reset the 2 from the first click would still be there and the empty table would
  // seem to have reported it.
  clicked.reset();
  missions.clear();
  w.click(map_row(0));
  EXPECT_FALSE(clicked);
  EXPECT_EQ(sel::world_colour("Moon"), bv_gui::Color32::from_rgb(184, 196, 214));
  EXPECT_EQ(sel::world_colour("moon"), gfx::kLabelColour) << "world names are compared exactly";
}

TEST(Selectors, BotTableCyclesCellsRemovesAndAdds) {
  FakeBackend fake;
  const std::vector<bv_menu::backend::TankInfo> two_tanks(fake.tank_list.begin(), fake.tank_list.begin() + 2);
  bv_menu::backend::CustomGame game;
  game.bots = {{"Hum [Bot]", BotSkill::Bronze, 2, Team::Auto}, {"Vov [Bot]", BotSkill::Gold, 0, Team::Green}};
  const std::vector<std::string> names = fake.bot_names();
  // Captured by reference like the game, so lowering it further down takes effect without building
  // the table again.
  std::size_t max_bots = 10;
  std::vector<bv_menu::backend::TankInfo> tanks = two_tanks;
  const Rect rect{{0, 0}, {800, 500}};
  Widgets w([&](gfx::Gfx& g) { sel::bot_table(g, game, tanks, names, max_bots, true, rect); });
  // Body (2..798, 2..498), band 40, rows of clamp(456 / 11, 30, 44) = 41.45 points.
  const float rh = std::clamp(456.0f / 11.0f, 30.0f, 44.0f);
  // The middle of a row: row 0 lies at 42 + 20.7 = 62.7 points.
  const auto row_y = [&](std::size_t i) { return 42.0f + rh * static_cast<float>(i) + rh / 2.0f; };
  // Column spans: the cells sit right of the name column; find them by walking leftwards from
  // the remove button: the team cell is the last one.
  w.click({798.0f - 18.0f, row_y(0)});
  // Stops the test here if the click missed the remove button, since the next line reads the first
  // bot.
  ASSERT_EQ(game.bots.size(), 1u);
  EXPECT_EQ(game.bots[0].name, "Vov [Bot]");
  // One row ends at 42 + 41.45 = 83.45; the button starts 6 points lower and is hit 17 points into
  // it, at about 106.5.
  w.click({100.0f, 42.0f + rh + 6.0f + 17.0f});  // "+ Add bot" under the one row
  ASSERT_EQ(game.bots.size(), 2u);
  // Removing Hum freed its name, so the new bot gets it again, but with the default skill, tank
  // and team and not the values of the removed one.
  EXPECT_EQ(game.bots[1], (BotSetup{"Hum [Bot]", BotSkill::Bronze, 0, Team::Auto}));

  max_bots = 2;
  // The same spot under what are now two rows, about 147.9 points down, where the button would be
  // if there were room for a third bot.
  w.click({100.0f, 42.0f + 2.0f * rh + 6.0f + 17.0f});
  EXPECT_EQ(game.bots.size(), 2u) << "no add button at the maximum";
}

// The range is 0 to 3 and a stored value above it counts as 3 before the step: 5 goes down to 2,
// and up it stays at 3. At an end the value is still written, so a click on minus at 0 sends 0
// again.
TEST(Selectors, HealthSelectorStepsWithoutWrapping) {
  struct Case {
    std::uint32_t stored;
    bool up;
    const char* written;
  };
  for (const Case c : {Case{5, true, "set_min_health_packs(3)"}, Case{0, false, "set_min_health_packs(0)"},
                       Case{2, false, "set_min_health_packs(1)"}, Case{5, false, "set_min_health_packs(2)"}}) {
    FakeBackend fake;
    fake.health_packs = c.stored;
    Widgets w([&](gfx::Gfx& g) { sel::health_packs_selector(g, fake, "hp", {{0, 0}, {300, 38}}); });
    // The two step buttons sit at the ends of the 300-point row, each hit 19 points in from its
    // edge.
    w.click({c.up ? 281.0f : 19.0f, 19.0f});
    EXPECT_EQ(fake.calls_of("set_min_health_packs"), std::vector<std::string>{c.written}) << c.stored;
  }
}

// A step goes to the nearest listed length in its direction, so lengths between the stops are
// drawn onto them: 9 goes up to 10 and 2 down to 1. The ends 1 and 60 hold, and 200 comes down to
// 60, not to something just below it.
TEST(HostGame, RoundLengthSteps) {
  struct Case {
    std::uint32_t minutes;
    int step;
    std::uint32_t after;
  };
  for (const Case c : {Case{9, 1, 10}, Case{10, 1, 15}, Case{10, -1, 5}, Case{60, 1, 60}, Case{1, -1, 1}, Case{0, 1, 1},
                       Case{2, -1, 1}, Case{200, -1, 60}}) {
    EXPECT_EQ(sel::step_minutes(c.minutes, c.step), c.after) << c.minutes << " " << c.step;
  }
}

TEST(HostGame, DefaultsTakeTheEnginesServerValuesNameTheGameAfterThePlayerAndSpreadBots) {
  FakeBackend fake;
  fake.mission_list = kMissions;
  fake.player_list = {{"Ann", "1.00", "1", "100"}};
  fake.current = "Ann";
  fake.tank = 1;
  // The server values and the round are the engine's defaults, whatever they are.
  fake.host_first = {12, 28010, false, true, 20, 1};
  HostGame setup = host::default_host(fake);
  EXPECT_EQ(setup.name, "Ann's game");
  EXPECT_EQ(setup.game.mission, "missions/a.ron");
  EXPECT_EQ(setup.rotation, std::vector<std::string>{"missions/a.ron"});
  EXPECT_EQ(setup.game.minutes, 20u);
  EXPECT_EQ(setup.game.mode, 1u);
  EXPECT_EQ(setup.game.player_tank, 1u);
  EXPECT_EQ(setup.max_players, 12u);
  EXPECT_EQ(setup.port, 28010);
  EXPECT_FALSE(setup.port_mapping);
  EXPECT_TRUE(setup.is_public);
  // Both flags are turned over and read again, so a default that ignored the backend would fail
  // one of the two rounds.
  fake.host_first.port_mapping = true;
  fake.host_first.is_public = false;
  EXPECT_TRUE(host::default_host(fake).port_mapping);
  EXPECT_FALSE(host::default_host(fake).is_public);
  ASSERT_EQ(setup.game.bots.size(), 3u);
  // The bots take the tanks in turn, so the third gets index 2 while there are at least three
  // tanks.
  EXPECT_EQ(setup.game.bots[2], (BotSetup{"Mal [Bot]", BotSkill::Gold, 2, Team::Auto}));
  fake.tank_list.resize(2);
  fake.current.reset();
  // Without a current player or any mission the defaults must still come out whole, with a fixed
  // name and an empty mission.
  fake.mission_list.clear();
  setup = host::default_host(fake);
  EXPECT_EQ(setup.name, "OpenBV server");
  EXPECT_EQ(setup.game.mission, "");
  EXPECT_EQ(setup.game.bots[2].tank, 0u) << "two tanks: 0, 1, 0";
}

// Player limit (2 to 64) and port (1024 to 65535) stop at their ends, while mode and tank go
// round. An unknown mode counts as the first, so 77 steps up to 1, and an unknown tank has to land
// on one of the three that are unlocked.
TEST(HostGame, OptionRowsClampAndSkipLockedTanks) {
  struct Case {
    host::HostOption option;
    std::function<void(HostGame&)> set;
    bool up;
    std::function<bool(const HostGame&)> check;
  };
  const Case cases[] = {
      {host::HostOption::MaxPlayers, [](HostGame& s) { s.max_players = 64; }, true, [](const HostGame& s) { return s.max_players == 64; }},
      {host::HostOption::MaxPlayers, [](HostGame& s) { s.max_players = 2; }, false, [](const HostGame& s) { return s.max_players == 2; }},
      {host::HostOption::Port, [](HostGame& s) { s.port = 65535; }, true, [](const HostGame& s) { return s.port == 65535; }},
      {host::HostOption::Port, [](HostGame& s) { s.port = 1024; }, false, [](const HostGame& s) { return s.port == 1024; }},
      {host::HostOption::Mode, [](HostGame& s) { s.game.mode = 0; }, false, [](const HostGame& s) { return s.game.mode == 3; }},
      {host::HostOption::Mode, [](HostGame& s) { s.game.mode = 77; }, true, [](const HostGame& s) { return s.game.mode == 1; }},
      // The fourth tank is locked: from the third, up wraps past it to the first.
      {host::HostOption::PlayerTank, [](HostGame& s) { s.game.player_tank = 2; }, true, [](const HostGame& s) { return s.game.player_tank == 0; }},
      {host::HostOption::PlayerTank, [](HostGame& s) { s.game.player_tank = 0; }, false, [](const HostGame& s) { return s.game.player_tank == 2; }},
      {host::HostOption::PlayerTank, [](HostGame& s) { s.game.player_tank = 9; }, true, [](const HostGame& s) { return s.game.player_tank < 3; }},
  };
  for (const Case& c : cases) {
    FakeBackend fake;
    HostGame setup;
    // The starting value has to be in place before the widgets are built, because building them
    // already draws the row.
    c.set(setup);
    Widgets w([&](gfx::Gfx& g) { host::opt(g, fake, setup, c.option, {{0, 0}, {300, 38}}); });
    w.click({c.up ? 281.0f : 19.0f, 19.0f});
    EXPECT_TRUE(c.check(setup)) << static_cast<int>(c.option) << " " << c.up;
  }
}

// The Host tab through the menu frame.
struct HostTab : ScreenHarness {
  HostTab() : ScreenHarness(Screen::MainMenu) {
    // The missions are in the backend before the first frame of the tab, and after that frame the
    // tests use state.host without filling it themselves.
    backend.mission_list = kMissions;
    state.open(Screen::Online);
    state.online_tab = 1;
    frame({});
  }
};

// A point in the coordinates that h.at takes; the tests convert it there before clicking.
const Vec2 kHostButton{1130.0f, 671.0f};

TEST(HostGame, HostSendsTheSetupAndABlankNameDisablesIt) {
  HostTab h;
  ASSERT_TRUE(h.state.host);
  EXPECT_EQ(h.state.host->name, "Ace's game");
  const std::optional<MenuAction> sent = h.click(h.at(kHostButton.x, kHostButton.y));
  ASSERT_TRUE(sent && sent->is<MenuAction::Host>());
  // The action carries the whole setup, compared field for field with what the tab holds.
  EXPECT_EQ(std::get<MenuAction::Host>(sent->value).game, *h.state.host);
  h.state.host->name = "   ";
  // Time moves on so that this click does not join the earlier one on the same spot into a double
  // click.
  h.now += 1.0;
  EXPECT_FALSE(h.click(h.at(kHostButton.x, kHostButton.y)));
}

// Text arriving in one event is cut at the limit rather than refused: 30 letters leave 24 in the
// name and 20 leave 16 in the password. Focus 1 is the name and focus 2 the password.
TEST(HostGame, FieldsCapTheirLengthAndEscapeEndsTyping) {
  HostTab h;
  h.state.host->name.clear();
  h.state.focus = 1;
  h.frame({typed(std::string(30, 'n'))});
  EXPECT_EQ(h.state.host->name, std::string(24, 'n'));
  h.state.focus = 2;
  h.frame({typed(std::string(20, 'p'))});
  EXPECT_EQ(h.state.host->password, std::string(16, 'p'));
  h.key(Key::escape);
  EXPECT_EQ(h.state.focus, bv_menu::kNoFocus);
  EXPECT_EQ(h.state.top(), Screen::Online) << "the field took the Escape";
  h.state.focus = 1;
  h.click(h.at(800.0f, 450.0f));  // the map list, off both fields
  EXPECT_EQ(h.state.focus, bv_menu::kNoFocus);
}

TEST(HostGame, ListingNeedsAMasterAndRandomOrderNeedsTwoMaps) {
  HostTab h;
  h.state.host->is_public = false;
  h.state.host->rotation = {"missions/a.ron", "missions/b.ron"};
  h.state.host->rotation_random = true;
  // The tab corrects the setup while it draws, so a frame has to run between changing the rotation
  // and reading the flag or the mission.
  h.frame({});
  EXPECT_TRUE(h.shows("List online (set a master in Join)", 20.0f));
  EXPECT_TRUE(h.state.host->rotation_random);
  h.state.host->rotation = {"missions/c.ron"};
  h.frame({});
  EXPECT_FALSE(h.state.host->rotation_random) << "one map clears the flag";
  EXPECT_EQ(h.state.host->game.mission, "missions/c.ron") << "the mission is the rotation's first";
  h.backend.masters = "m";
  h.frame({});
  EXPECT_TRUE(h.shows("List online", 20.0f));
}

TEST(HostGame, TheBotGridHasNoAddCardAtTheMaximum) {
  HostTab h;
  h.state.host_toggle = true;
  h.state.host->game.bots.clear();
  // Ten bots is the maximum here; they may share a name, as only their number decides about the
  // card.
  for (int i = 0; i < 10; ++i) h.state.host->game.bots.push_back({"B", BotSkill::Bronze, 0, Team::Auto});
  h.frame({});
  EXPECT_FALSE(h.shows("+ Add bot", 23.0f));
  h.state.host->game.bots.pop_back();
  h.frame({});
  EXPECT_TRUE(h.shows("+ Add bot", 23.0f));
}

}  // namespace
