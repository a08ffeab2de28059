// The solo campaign screen and the high-score table, driven through the menu frame with the
// recording fake backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_menu/screens/solo.hpp"
#include "screen_harness.hpp"

namespace {

using bv_gui::Key;
using bv_gui::Vec2;
using bv_menu::MenuAction;
using bv_menu::Screen;
using bv_menu::backend::SoloLevel;
using bv_menu::backend::SoloTally;
using bv_menu::backend::TallyKind;
using bv_menu::backend::TallyStepInfo;
using bv_menu::backend::UiSound;
using bv_menu::testing::ScreenHarness;
namespace ev = bv_menu::testing::ev;

// Levels 1..count, the first `open` of them unlocked.
std::vector<SoloLevel> campaign(std::uint32_t count, std::uint32_t open) {
  // Numbers start at 1 while the vector starts at 0. With count 6 and open 3, levels 1 to 3 are
  // unlocked and 4 to 6 locked; open 0 locks them all.
  std::vector<SoloLevel> levels;
  for (std::uint32_t n = 1; n <= count; ++n) {
    levels.push_back({"m" + std::to_string(n), "Level " + std::to_string(n), "Arena", "", n, 1, n <= open});
  }
  return levels;
}

// A harness on Main menu > Solo with the campaign given.
ScreenHarness solo_screen(std::vector<SoloLevel> levels, bool running = false) {
  // The backend is filled before the screen draws its first frame, so the starting selection comes
  // from this campaign and not from an empty one. That frame also means a test's first event meets
  // a screen already laid out.
  ScreenHarness h(Screen::MainMenu);
  h.backend.solo.levels = std::move(levels);
  h.backend.solo.running = running;
  h.state.open(Screen::Solo);
  h.frame({});
  return h;
}

// The button's left edge plus half its width, 49 above the bottom of a 720 high layout. The run
// view has its own launch button with another edge and width, hence the second helper; the back
// button serves both views.
Vec2 launch(const ScreenHarness& h) { return h.at(1000.0f + 120.0f, 720.0f - 49.0f); }
Vec2 run_launch(const ScreenHarness& h) { return h.at(1020.0f + 110.0f, 720.0f - 49.0f); }
Vec2 back(const ScreenHarness& h) { return h.at(140.0f, 720.0f - 49.0f); }

TEST(SoloScreen, InitialSelectionIsTheHighestOpenLevelAndLaunchNamesIt) {
  struct Case {
    std::uint32_t open;
    std::string caption;
    MenuAction launched;
  };
  // Level 1 starts with the plain StartSolo, and a higher level with StartSoloAt and its number.
  // The caption follows the same split.
  const Case cases[] = {
      {1, "Launch", MenuAction{MenuAction::StartSolo{}}},
      {0, "Launch", MenuAction{MenuAction::StartSolo{}}},  // nothing open: level 1 is shown
      {4, "Start level 4", MenuAction{MenuAction::StartSoloAt{4}}},
  };
  for (const Case& c : cases) {
    ScreenHarness h = solo_screen(campaign(6, c.open));
    // With nothing unlocked the highest open level would be 0, which is no level, so the selection
    // falls back to 1.
    EXPECT_EQ(h.state.solo_level, std::max(c.open, 1u));
    EXPECT_TRUE(h.shows(c.caption, 26.0f, true)) << c.caption;
    EXPECT_EQ(h.click(launch(h)), c.launched) << c.caption;
    // A second harness, so that Enter is tried on a fresh screen and not on one that has already
    // answered a launch.
    ScreenHarness k = solo_screen(campaign(6, c.open));
    EXPECT_EQ(k.key(Key::enter), c.launched) << "Enter launches too";
  }
}

TEST(SoloScreen, ArrowsMoveOnlyOverOpenLevelsWithoutWrapping) {
  struct Case {
    std::uint32_t start;
    std::vector<Key> keys;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {3, {Key::arrow_down}, 3},                 // the last open level stays
      {1, {Key::arrow_up}, 1},                   // the first stays
      {3, {Key::arrow_up, Key::arrow_up}, 1},
      {1, {Key::arrow_down, Key::arrow_down, Key::arrow_down}, 3},  // locked 4..6 skipped
  };
  for (const Case& c : cases) {
    // Levels 1 to 3 are open. The selection is set directly after the first frame, which has
    // already chosen level 3 by itself.
    ScreenHarness h = solo_screen(campaign(6, 3));
    h.state.solo_level = c.start;
    for (Key k : c.keys) h.key(k);
    EXPECT_EQ(h.state.solo_level, c.expected);
  }
}

TEST(SoloScreen, ClicksSelectOpenRowsOnlyAndADoubleClickLaunches) {
  ScreenHarness h = solo_screen(campaign(6, 3));
  // Rows are 36 high under the header band of the level box at (830, 156).
  const auto row = [&](int i) { return h.at(1000.0f, 156.0f + 2.0f + 36.0f * static_cast<float>(i) + 60.0f); };
  // The row index is one below the level number. The locked row must leave the selection at 3, the
  // highest open level chosen at the start.
  h.click(row(5));  // level 6, locked
  EXPECT_EQ(h.state.solo_level, 3u);
  h.click(row(1));
  EXPECT_EQ(h.state.solo_level, 2u);
  // Two press and release pairs on the same row make the double click, and the action is expected
  // from the second release. The row is level 1, so it is the plain StartSolo.
  h.frame({ev::press(row(0).x, row(0).y)});
  h.frame({ev::release(row(0).x, row(0).y)});
  h.frame({ev::press(row(0).x, row(0).y)});
  EXPECT_EQ(h.frame({ev::release(row(0).x, row(0).y)}), MenuAction{MenuAction::StartSolo{}});
}

TEST(SoloScreen, RepeatedMissionsGetANumeralOrTheCountInParentheses) {
  // The pairs sit at the edges of the rule: 0 and 1 leave the title bare, 6 is the last numeral
  // and 7 the first plain count.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "Dunes"}, {1, "Dunes"}, {2, "Dunes II"}, {3, "Dunes III"}, {6, "Dunes VI"}, {7, "Dunes (7)"}, {12, "Dunes (12)"},
  };
  for (const auto& [repeat, heading] : cases) {
    SoloLevel l;
    l.title = "Dunes";
    l.repeat = repeat;
    EXPECT_EQ(bv_menu::screens::solo::level_heading(l), heading);
  }
}

TEST(SoloScreen, RunViewBackLeavesTheRunOnlyWhileOneIsActive) {
  for (const bool running : {true, false}) {
    ScreenHarness h = solo_screen(campaign(6, 6), running);
    EXPECT_TRUE(h.shows(running ? "Abandon" : "Back", 26.0f, true));
    const std::optional<MenuAction> a = h.click(back(h));
    // Without a run, going back needs nothing from the caller: the screen leaves the stack and no
    // action is returned. With a run the stack shrinks as well, but LeaveGame must be passed on
    // too.
    EXPECT_EQ(a, running ? std::optional<MenuAction>(MenuAction{MenuAction::LeaveGame{}}) : std::nullopt);
    EXPECT_EQ(h.state.stack, std::vector<Screen>{Screen::MainMenu});
  }
  ScreenHarness h = solo_screen(campaign(1, 1));  // one level: the run view, not running
  EXPECT_EQ(h.click(run_launch(h)), MenuAction{MenuAction::StartSolo{}});
}

TEST(SoloScreen, InertScreenLaunchesNothing) {
  for (const bool running : {true, false}) {
    ScreenHarness h = solo_screen(campaign(6, 4), running);
    // An open script message makes the screen inert, in the run view and in the level list alike.
    h.backend.message = bv_menu::backend::ScriptMessage{"Hold on", false};
    EXPECT_FALSE(h.key(Key::enter));
    // Set again so that the click also meets an open message, even if the Enter before it has
    // closed the first one.
    h.backend.message = bv_menu::backend::ScriptMessage{"Hold on", false};
    EXPECT_FALSE(h.click(running ? run_launch(h) : launch(h)));
  }
}

TEST(SoloScreen, LivesShowIconsUpToFourThenACount) {
  // Four is the last number shown as icons and five the first shown as text. No lives at all must
  // not produce "x 0".
  const std::pair<std::int32_t, bool> cases[] = {{0, false}, {4, false}, {5, true}, {12, true}};
  for (const auto& [lives, counted] : cases) {
    ScreenHarness h = solo_screen(campaign(1, 1), true);
    h.backend.solo.lives = lives;
    h.frame({});
    EXPECT_EQ(h.shows("x " + std::to_string(lives), 30.0f), counted) << lives;
  }
}

// A tally with fixed starting values. The steps carry running totals, not differences, so a test
// must keep its step scores in line with the points set here: a brain adds 500 and surviving adds
// 1000.
SoloTally tally_of(std::vector<TallyStepInfo> steps) {
  SoloTally t;
  t.start_score = 100;
  t.start_lives = 2;
  t.unit_points = {10, 20, 50, 500};
  t.survival_bonus = 1000;
  t.brains_total = 3;
  t.steps = std::move(steps);
  return t;
}

// A pause of -1 means no wait, so once the first second is over all six steps are revealed in a
// single frame. The score runs 100, then 100 + 500 for the one brain, then 600 + 1000 for
// surviving.
TEST(SoloTally, StepsAllWithoutPauseRevealAfterOneSecondInOrder) {
  ScreenHarness h = solo_screen(campaign(1, 1), true);
  h.backend.solo.tally = tally_of({{100, -1, 2, 0, TallyKind::Bronze},
                                   {100, -1, 2, 1, TallyKind::Brain},
                                   {600, -1, 2, 2, TallyKind::Brain},
                                   {1600, -1, 2, 3, TallyKind::Bronze},
                                   {1600, -1, 3, 6, TallyKind::Bronze},
                                   {1600, -1, 3, 9, TallyKind::Bronze}});
  // Drops the sounds of opening the screen, so that the list below holds the tally's own.
  h.backend.sounds_played.clear();
  h.frame({});
  // Stops just short of the one second; the 0.002 added later goes past it. The two steps together
  // pin the delay closely from both sides.
  h.now += 0.999;
  h.frame({});
  EXPECT_TRUE(h.backend.sounds_played.empty());
  EXPECT_TRUE(h.shows("100", 40.0f)) << "the start score before the first step";
  h.now += 0.002;
  h.frame({});
  // Six steps give five sounds, as the closing step is silent. The order matters, since all of
  // them are played in the same frame.
  EXPECT_EQ(h.backend.sounds_played, (std::vector<UiSound>{UiSound::SPBonus, UiSound::SPCount1, UiSound::SPCount2,
                                                           UiSound::SPSurvival, UiSound::SPExtra}));
  EXPECT_TRUE(h.state.tally_anim->finished);
  EXPECT_TRUE(h.shows("1600", 40.0f));
  EXPECT_TRUE(h.shows("x 1/3", 24.0f));
  EXPECT_TRUE(h.shows("Survival bonus", 22.0f));
  EXPECT_TRUE(h.shows("EXTRA LIFE!", 24.0f));
}

TEST(SoloTally, PausesSpaceTheStepsAndAFinishedTallyReturnsSilentlyAndComplete) {
  ScreenHarness h = solo_screen(campaign(1, 1), true);
  // The pause follows its own step and 500 is half a second, so the steps fall due at 1.0, 1.5 and
  // 2.0 s. The checks at about 1.2, 1.6 and 2.1 s each find exactly one more.
  h.backend.solo.tally = tally_of({{100, 500, 2, 1, TallyKind::Gold},
                                   {150, 500, 2, 2, TallyKind::Gold},
                                   {200, -1, 2, 2, TallyKind::Gold}});
  h.backend.sounds_played.clear();
  h.frame({});
  h.now += 1.2;
  h.frame({});
  EXPECT_EQ(h.backend.sounds_played, std::vector<UiSound>{UiSound::SPCount1});
  h.now += 0.4;
  h.frame({});
  EXPECT_EQ(h.backend.sounds_played.size(), 2u);
  // The first step opens the row and plays its sound without counting. Two sounds therefore go
  // with a count of 1, and three with a count of 2.
  EXPECT_TRUE(h.shows("x 1", 24.0f));
  h.now += 0.5;
  h.frame({});
  EXPECT_EQ(h.backend.sounds_played.size(), 3u);
  EXPECT_TRUE(h.shows("100", 26.0f)) << "2 x 50 points";

  // Leaves the tally and comes back. The animation is kept in the menu state, so the finished
  // tally is drawn complete at once, and the ten seconds that pass replay no sound.
  h.state.open(Screen::HighScores);
  h.frame({});
  h.state.back();
  h.backend.sounds_played.clear();
  h.now += 10.0;
  h.frame({});
  EXPECT_TRUE(h.backend.sounds_played.empty());
  EXPECT_TRUE(h.shows("200", 40.0f));
  EXPECT_TRUE(h.shows("x 2", 24.0f));

  h.backend.solo.tally->start_score = 5;  // another tally starts afresh
  h.frame({});
  EXPECT_FALSE(h.state.tally_anim->finished);
  EXPECT_TRUE(h.shows("5", 40.0f));
}

TEST(HighScores, RowsShowTheStartLevelWhenKnownAndOkGoesBack) {
  ScreenHarness h(Screen::MainMenu);
  // A row holds the name, the optional start level, the score and the level reached. Bo reached 9
  // from 3; Ace has no known start level, so the 7 stands alone. A negative score keeps its sign.
  h.backend.scores = {{"Ace", std::nullopt, 5000, 7}, {"Bo", 3u, -20, 9}};
  h.backend.last_rank = 1;
  h.state.open(Screen::Solo);
  h.state.open(Screen::HighScores);
  h.frame({});
  EXPECT_TRUE(h.shows("7", 26.0f));
  EXPECT_FALSE(h.shows("7  (from", 26.0f));
  EXPECT_TRUE(h.shows("9  (from 3)", 26.0f));
  EXPECT_TRUE(h.shows("-20", 26.0f));
  // Enter closes the table alone: the solo screen under it stays on the stack, and the button
  // clicked below does the same.
  h.key(Key::enter);
  EXPECT_EQ(h.state.stack, (std::vector<Screen>{Screen::MainMenu, Screen::Solo}));
  h.state.open(Screen::HighScores);
  h.frame({});
  h.click(h.at(1140.0f, 720.0f - 49.0f));
  EXPECT_EQ(h.state.top(), Screen::Solo);
}

}  // namespace
