// The Custom game screen through the menu frame, over the recording fake backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_menu/screens/custom.hpp"
#include "screen_harness.hpp"

namespace {

using bv_gui::Key;
using bv_gui::Vec2;
using bv_menu::MenuAction;
using bv_menu::Screen;
using bv_menu::backend::Art;
using bv_menu::backend::BotSkill;
using bv_menu::backend::MissionInfo;
using bv_menu::backend::Team;
using bv_menu::testing::ScreenHarness;
namespace ev = bv_menu::testing::ev;

// The path is what the setup stores and what previews are keyed by, the short id names the map's
// picture, the third text is the caption, and the fourth appears as "Green world". The first entry
// is the one a first visit selects.
const std::vector<MissionInfo> kMissions{{"missions/a.ron", "a", "Alpha", "Green"},
                                         {"missions/b.ron", "b", "Beta", "Red"},
                                         {"missions/c.ron", "c", "Gamma", "Moon"}};

// The screen opened from the main menu with three maps.
struct CustomScreen : ScreenHarness {
  // The backend has to be filled before the screen opens, because the first frame builds the setup
  // from its maps and tanks. A smaller tank count cuts the list from the end, so 1 leaves only
  // "Light" and 0 leaves none.
  explicit CustomScreen(std::size_t tanks = 4) : ScreenHarness(Screen::MainMenu) {
    backend.mission_list = kMissions;
    backend.tank_list.resize(tanks);
    state.open(Screen::CustomGame);
    frame({});
  }
  std::optional<MenuAction> click_at(float x, float y) {
    now += 1.0;  // never the second click of a double click
    return click(at(x, y));
  }
  // Map row i of the table at (40, 156): below its frame (2) and header band (40), 35 high.
  std::optional<MenuAction> click_map(std::size_t i) { return click_at(200.0f, 198.0f + 35.0f * static_cast<float>(i) + 17.0f); }
  // Option row k of the panel at (440, 366) 400 x 260 with an inner margin of 16: 45.6 high,
  // controls from x 556 to 824.
  static float option_y(std::size_t k) { return 382.0f + 45.6f * static_cast<float>(k) + 22.8f; }
  // The arrows lie 20 inside the ends of the control area, at 556 + 20 and 824 - 20. The rows used
  // below are 0 mode, 1 minutes, 2 health packs, 3 tank and 4 side; row 1 is clicked at y = 382 +
  // 45.6 + 22.8 = 450.4.
  std::optional<MenuAction> step(std::size_t k, bool up) { return click_at(up ? 804.0f : 576.0f, option_y(k)); }
};

TEST(CustomGame, FirstVisitStartsFromTheFirstMapAndModeWithThreeBots) {
  struct Case {
    std::size_t tanks;
    std::vector<std::size_t> bot_tanks;
  };
  // Three bots get tanks 0, 1 and 2 when there are enough. With one tank they share index 0, and
  // an empty list must give 0 as well instead of failing.
  for (const Case& c : {Case{4, {0, 1, 2}}, Case{1, {0, 0, 0}}, Case{0, {0, 0, 0}}}) {
    CustomScreen h(c.tanks);
    ASSERT_TRUE(h.state.custom);
    const auto& setup = *h.state.custom;
    EXPECT_EQ(setup.mission, "missions/a.ron");
    EXPECT_EQ(setup.mode, 0u);
    EXPECT_EQ(setup.minutes, 15u);
    EXPECT_EQ(setup.player_team, Team::Auto);
    ASSERT_EQ(setup.bots.size(), 3u);
    EXPECT_EQ(setup.bots[2].skill, BotSkill::Gold);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(setup.bots[i].tank, c.bot_tanks[i]) << c.tanks << " tanks, bot " << i;
    EXPECT_TRUE(h.shows("Battlemode", 24.0f));
    EXPECT_TRUE(h.shows("15 min", 24.0f));
    EXPECT_TRUE(h.shows("Alpha", 22.0f, true)) << "the chosen map's caption";
  }
}

TEST(CustomGame, AMapClickShowsItsPictureOrItsNameWithNoPicture) {
  CustomScreen h;
  // Opening the screen already asks for the chosen map's preview, before any click.
  EXPECT_EQ(h.backend.calls_of("mission_preview").back(), "mission_preview(\"missions/a.ron\", 400x200)");
  EXPECT_TRUE(h.shows("no picture", 20.0f));
  EXPECT_TRUE(h.shows("Green world", 20.0f));
  h.click_map(1);
  EXPECT_EQ(h.state.custom->mission, "missions/b.ron");
  EXPECT_TRUE(h.shows("Beta", 22.0f, true));
  EXPECT_TRUE(h.shows("Beta", 30.0f)) << "the name in the empty preview";
  EXPECT_TRUE(h.shows("Red world", 20.0f));
  // Set before the click so that the frame which selects the map can already find the picture. It
  // is keyed by the short id "c", unlike the engine preview below, which is keyed by the path.
  h.backend.pictures[Art{Art::Mission{"c"}}] = bv_menu::GuiTexture{7, {320, 160}, nullptr};
  h.click_map(2);
  EXPECT_FALSE(h.shows("no picture", 20.0f)) << "the map's picture takes its place";
  EXPECT_EQ(h.backend.calls_of("art(Mission(\"c\"))").size() > 0, true);
  // A preview from the engine replaces the framed picture and the world line.
  h.backend.mission_previews["missions/c.ron"] = bv_menu::GuiTexture{8, {400, 200}, nullptr};
  // The new preview is seen only when another frame asks the backend for it.
  h.frame({});
  EXPECT_FALSE(h.shows("Moon world", 20.0f));
}

TEST(CustomGame, CtrlEnterLaunchesTheSameSetupAsTheButtonAndEnterAloneDoesNothing) {
  CustomScreen h;
  // Moves the setup away from its default of 15, so the comparison below would notice a launch
  // that ignored the edit.
  h.step(1, true);  // 20 minutes
  const std::optional<MenuAction> by_key = h.frame({bv_menu::testing::ctrl(Key::enter)});
  ASSERT_TRUE(by_key && by_key->is<MenuAction::StartCustom>());
  EXPECT_EQ(std::get<MenuAction::StartCustom>(by_key->value).game.minutes, 20u);
  EXPECT_FALSE(h.key(Key::enter));
  const std::optional<MenuAction> by_button = h.click_at(1130.0f, 671.0f);
  // Compares the whole action, so both ways must carry the same setup; it also shows that
  // launching by key left the setup in place.
  EXPECT_EQ(by_button, by_key);
}

TEST(CustomGame, TheSideRowFollowsTheModeAndTheChosenSideSurvives) {
  CustomScreen h;
  EXPECT_FALSE(h.shows("Green", 23.0f));
  h.step(0, true);  // Team Battlemode
  EXPECT_EQ(h.state.custom->mode, 1u);
  EXPECT_TRUE(h.shows("Green", 23.0f));
  // The middle of the three equal parts, since (556 + 824) / 2 = 690.
  h.click_at(690.0f, CustomScreen::option_y(4));  // "Green" of Auto, Green, Blue over 556..824
  EXPECT_EQ(h.state.custom->player_team, Team::Green);
  // Hiding the row must not reset the side, which the step to Team Scrum then finds still Green.
  h.step(0, true);  // Scrum: no sides
  EXPECT_FALSE(h.shows("Green", 23.0f));
  h.step(0, true);  // Team Scrum
  EXPECT_EQ(h.state.custom->player_team, Team::Green);
  h.state.custom->mode = 99;  // unknown: shown and stepped as the first mode
  h.frame({});
  EXPECT_TRUE(h.shows("Battlemode", 24.0f));
  // Stepping down from the unknown mode starts at the first one and wraps round to the last, 3.
  h.step(0, false);
  EXPECT_EQ(h.state.custom->mode, 3u);
}

TEST(CustomGame, RowsStepRoundAndTankAndBackKeepsTheSetup) {
  CustomScreen h;
  // A value off the grid goes to the next multiple of five, not five further: 9 gives 10 and not
  // 14.
  h.state.custom->minutes = 9;
  h.step(1, true);
  h.step(1, true);
  EXPECT_EQ(h.state.custom->minutes, 15u) << "9 -> 10 -> 15";
  h.state.custom->minutes = 10;
  h.step(1, false);
  EXPECT_EQ(h.state.custom->minutes, 5u);
  h.state.custom->player_tank = 2;
  h.step(3, true);
  EXPECT_EQ(h.state.custom->player_tank, 0u) << "the locked fourth tank is skipped";
  // The count starts at 2 in the fake, so one step down asks the backend for 1.
  h.step(2, false);
  EXPECT_EQ(h.backend.calls_of("set_min_health_packs"), std::vector<std::string>{"set_min_health_packs(1)"});
  // Copied before leaving. The setup now has 5 minutes where a first visit would give 15, so a
  // rebuilt setup could not pass for the kept one.
  const auto kept = *h.state.custom;
  h.click_at(140.0f, 671.0f);  // Back
  EXPECT_EQ(h.state.top(), Screen::MainMenu);
  h.state.open(Screen::CustomGame);
  h.frame({});
  EXPECT_EQ(*h.state.custom, kept);
}

}  // namespace
