// The pause menu, the round results and the map vote, driven through the menu frame with the
// recording fake backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "bv_menu/screens/in_game.hpp"
#include "screen_harness.hpp"

namespace {

using bv_gui::Key;
using bv_gui::Vec2;
using bv_menu::MenuAction;
using bv_menu::Screen;
using bv_menu::backend::ResultRow;
using bv_menu::backend::RoundResults;
using bv_menu::testing::ScreenHarness;
namespace ev = bv_menu::testing::ev;

// The centre of pause button j with n buttons shown.
Vec2 pause_button(const ScreenHarness& h, std::size_t n, std::size_t j) {
  // The panel is 70 high per button plus 120 and centred on y = 360. Five buttons make it 470
  // high, so y0 is 125 and the first centre 242; six make it 540, so y0 is 90 and the first centre
  // 207. A wrong n therefore moves every target by 35.
  const float y0 = 360.0f - (70.0f * static_cast<float>(n) + 120.0f) / 2.0f;
  return h.at(640.0f, y0 + 117.0f + 70.0f * static_cast<float>(j));
}

TEST(PauseMenu, TheVoteEntryIsShownOnlyWhenAVoteCanBeCalled) {
  struct Case {
    bool can_vote;
    std::size_t position;
    std::optional<MenuAction> action;
    std::vector<Screen> stack;
  };
  // The vote entry takes index 1 and pushes the later ones down by one: Leave is 3 without it and
  // 4 with it. Settings and Help return no action; they show only as a second screen on the stack.
  const Case cases[] = {
      {false, 0, MenuAction{MenuAction::Resume{}}, {Screen::Pause}},
      {false, 1, std::nullopt, {Screen::Pause, Screen::Settings}},
      {false, 3, MenuAction{MenuAction::LeaveGame{}}, {Screen::Pause}},
      {false, 4, MenuAction{MenuAction::Quit{}}, {Screen::Pause}},
      {true, 1, MenuAction{MenuAction::VoteMenu{}}, {Screen::Pause}},
      {true, 3, std::nullopt, {Screen::Pause, Screen::Help}},
      {true, 4, MenuAction{MenuAction::LeaveGame{}}, {Screen::Pause}},
  };
  for (const Case& c : cases) {
    ScreenHarness h(Screen::Pause);
    h.backend.vote_allowed = c.can_vote;
    h.frame({});
    const std::size_t n = c.can_vote ? 6 : 5;
    EXPECT_EQ(h.click(pause_button(h, n, c.position)), c.action) << c.can_vote << " " << c.position;
    EXPECT_EQ(h.state.stack, c.stack);
    // The keyboard gets a menu of its own, since the click above may already have moved the
    // selection or pushed a screen. The selection starts at entry 0, so as many presses of Down as
    // the position reach the same entry.
    ScreenHarness k(Screen::Pause);
    k.backend.vote_allowed = c.can_vote;
    for (std::size_t i = 0; i < c.position; ++i) k.key(Key::arrow_down);
    EXPECT_EQ(k.key(Key::enter), c.action) << "the keyboard chooses the same entry";
  }
}

TEST(PauseMenu, HoverMovesTheFocusAndArrowsWrap) {
  ScreenHarness h(Screen::Pause);
  h.frame({ev::move(pause_button(h, 5, 2).x, pause_button(h, 5, 2).y)});
  EXPECT_EQ(h.state.selected, 2u);
  // The pointer leaves the entries first, so only the arrows act from here: up from 2 goes to 1, 0
  // and then wraps to 4.
  h.frame({ev::move(5.0f, 5.0f)});
  h.key(Key::arrow_up);
  h.key(Key::arrow_up);
  h.key(Key::arrow_up);
  EXPECT_EQ(h.state.selected, 4u);

  // A pointer resting over an entry (where the game's capture left it) does not hold the
  // selection: the arrows move it, and Enter takes the entry they chose.
  ScreenHarness r(Screen::Pause);
  r.frame({ev::move(pause_button(r, 5, 2).x, pause_button(r, 5, 2).y)});
  r.key(Key::arrow_up);
  r.key(Key::arrow_up);
  EXPECT_EQ(r.state.selected, 0u);
  // Two more steps up from 0 wrap to 4 and then reach 3, which is Leave in the five-entry menu.
  // The pointer still rests on entry 2 all the while.
  r.key(Key::arrow_up);
  r.key(Key::arrow_up);
  EXPECT_EQ(r.key(Key::enter), MenuAction{MenuAction::LeaveGame{}});
}

// Builds a record with numbered teams and players, so a row can be found by its text. The scores
// fall from 100 by one a row, and the fifth row alone has its flag set.
RoundResults round(std::size_t players, std::size_t teams) {
  RoundResults r;
  r.subtitle = "Canyon Crossing";
  for (std::size_t i = 0; i < teams; ++i) r.teams.push_back({fmt::format("Team {}", i + 1), 10, 0, 0, 0, false, 1});
  for (std::size_t i = 0; i < players; ++i) {
    r.rows.push_back({fmt::format("Player {}", i + 1), 100 - static_cast<std::int64_t>(i), 1, 2, 3, i == 4, 2});
  }
  return r;
}

TEST(RoundResultsScreen, RowsThatDoNotFitAreLeftOut) {
  struct Case {
    std::size_t players, teams, last_shown;
  };
  // Eleven rows fit without teams, and two teams cost the space of two of them. Twelve players
  // test the edge, where just one row is left out; with five the whole list is shown and there is
  // no sixth name to find.
  const Case cases[] = {{20, 0, 11}, {20, 2, 9}, {5, 0, 5}, {12, 0, 11}};
  for (const Case& c : cases) {
    ScreenHarness h(Screen::Results);
    h.backend.results = round(c.players, c.teams);
    h.frame({});
    EXPECT_TRUE(h.shows(fmt::format("Player {}", c.last_shown), 26.0f)) << c.players << "/" << c.teams;
    EXPECT_FALSE(h.shows(fmt::format("Player {}", c.last_shown + 1), 26.0f)) << c.players << "/" << c.teams;
  }
}

TEST(RoundResultsScreen, ColumnsAndTheNextMapLine) {
  struct Case {
    std::optional<float> next_map_in;
    std::optional<float> loading;
    bool goals, kda;
    std::string line;
  };
  // The countdown rounds up and stops at zero, so 2.3 gives 3 and -1 gives 0. The loading share is
  // rounded to a whole per cent, 0.456 to 46. With neither value the line stays without a number.
  const Case cases[] = {
      {2.3f, std::nullopt, false, false, "Next map in 3 s"},
      {-1.0f, std::nullopt, true, false, "Next map in 0 s"},
      {std::nullopt, 0.456f, false, true, "Loading the next map  46%"},
      {4.0f, 1.0f, true, true, "Loading the next map  100%"},  // loading wins over the countdown
      {std::nullopt, std::nullopt, false, false, "Next map"},
  };
  for (const Case& c : cases) {
    ScreenHarness h(Screen::Results);
    RoundResults r = round(3, 0);
    r.next_map_in = c.next_map_in;
    r.loading = c.loading;
    r.goals = c.goals;
    r.kda = c.kda;
    h.backend.results = r;
    h.frame({});
    EXPECT_TRUE(h.shows(c.line, 22.0f)) << c.line;
    // The goals flag swaps the heading of the score column, while kda decides whether the K column
    // is there at all.
    EXPECT_TRUE(h.shows(c.goals ? "Goals" : "Score", 22.0f, true)) << c.line;
    EXPECT_EQ(h.shows("K", 22.0f, true), c.kda) << c.line;
  }
  ScreenHarness h(Screen::Results);  // no record at all
  h.frame({});
  EXPECT_TRUE(h.shows("Next map", 22.0f));
  EXPECT_TRUE(h.shows("Score", 22.0f, true));
  // The click point is (930, 455): 140 in from a right edge at 1070 and 47 up from a bottom edge
  // at 502. Leaving has to work even before any results have arrived.
  EXPECT_EQ(h.click(h.at(640.0f + 430.0f - 140.0f, 360.0f + 142.0f - 47.0f)), MenuAction{MenuAction::LeaveGame{}});
}

TEST(MapVote, DigitsChooseAtOnceAndOnlyWithinTheList) {
  struct Case {
    std::vector<Key> keys;
    std::optional<std::string> called;
  };
  // With two maps listed, 3 is out of range and gives no action. A digit ignores the selection, so
  // 1 after an arrow down still calls m1, whereas Enter and Space take the selected map.
  const Case cases[] = {
      {{Key::num3}, std::nullopt},
      {{Key::num2}, "m2"},
      {{Key::arrow_down, Key::num1}, "m1"},
      {{Key::arrow_down, Key::enter}, "m2"},
      {{Key::arrow_up, Key::space}, "m2"},  // wraps
      {{Key::enter}, "m1"},
  };
  for (const Case& c : cases) {
    ScreenHarness h(Screen::VoteMap);
    h.backend.maps_to_vote = {{"m1", "Dust Bowl"}, {"m2", "Iron Ridge"}};
    std::optional<MenuAction> last;
    // Only the result of the last key is kept, because the arrows before it merely set up the
    // selection.
    for (Key k : c.keys) last = h.key(k);
    // The first branch has to be spelled as an optional, as a plain MenuAction and nullopt have no
    // common type for the conditional operator.
    const std::optional<MenuAction> want =
        c.called ? std::optional<MenuAction>(MenuAction{MenuAction::CallVote{*c.called}}) : std::nullopt;
    EXPECT_EQ(last, want);
  }
}

TEST(MapVote, AnEmptyListCallsNothingAndCancelResumes) {
  ScreenHarness h(Screen::VoteMap);
  EXPECT_FALSE(h.key(Key::enter));
  EXPECT_FALSE(h.key(Key::num1));
  // The panel is 620 x 266 centred on the canvas: Call vote is disabled, Cancel resumes.
  const float x1 = 640.0f + 310.0f, y1 = 360.0f + 133.0f;
  // Call vote is clicked at (815, 444) and Cancel at (605, 444). The disabled button must return
  // nothing, just like Enter and the digit above.
  EXPECT_FALSE(h.click(h.at(x1 - 135.0f, y1 - 49.0f)));
  EXPECT_EQ(h.click(h.at(x1 - 345.0f, y1 - 49.0f)), MenuAction{MenuAction::Resume{}});
}

}  // namespace
