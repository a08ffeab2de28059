/*
 * Drives the whole client state with made-up millisecond times. Prints, message lines and the join
 * message put timers in one shared queue, and advance runs those due up to the given time. Nothing
 * appears or hides on its own, so the tests step to just before and exactly at a deadline. Fading
 * is separate and moves with animate. The later tests cover chat typing, votes, and what survives
 * a disconnect or a game's end.
 */
#include "bv_gameplay/client/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bv_gameplay::client;

namespace {

// A timer's key starts with its due time, so this shows both how many timers are pending and when
// they run.
std::vector<std::uint64_t> due_times(const ClientState& state) {
  std::vector<std::uint64_t> out;
  for (const auto& [key, timer] : state.timers) out.push_back(key.first);
  return out;
}

std::vector<std::string> line_texts(const ClientState& state) {
  std::vector<std::string> out;
  for (const auto& line : state.messages.lines) out.push_back(line.text);
  return out;
}

}  // namespace

TEST(ClientState, PrintHidesAfterItsDisplayTime) {
  struct Case {
    const char* time;
    std::uint64_t hidden_at;  // 0: stays shown
  };
  // Display times are seconds counted from 1000 ms: 2.5 gives 3500. Half a millisecond rounds up
  // to 1001, so a tiny positive time still hides the text. Zero, negative and unreadable times
  // start no timer.
  const Case cases[] = {
      {"2.5", 3500}, {"0.0005", 1001}, {"0", 0}, {"-3", 0}, {"soon", 0},
  };
  for (const auto& c : cases) {
    ClientState state;
    state.center_print("Go!", c.time, "1", 1000);
    EXPECT_TRUE(state.centre.shown);
    state.advance(c.hidden_at ? c.hidden_at - 1 : 1'000'000'000);
    EXPECT_TRUE(state.centre.shown) << c.time;
    if (!c.hidden_at) {
      EXPECT_TRUE(state.timers.empty()) << c.time;
      continue;
    }
    state.advance(c.hidden_at);
    EXPECT_FALSE(state.centre.shown) << c.time;
    EXPECT_EQ(state.centre.clear_timer, std::nullopt);
    EXPECT_EQ(state.centre.text, "Go!");  // the text stays
  }
}

TEST(ClientState, HugeDisplayTimeDoesNotWrapToNow) {
  ClientState state;
  state.center_print("x", "1e30", "1", 5000);
  state.advance(5000);
  EXPECT_TRUE(state.centre.shown);
  // The due time stops at the largest value; wrapping round would give a small one and hide the
  // text at once.
  EXPECT_EQ(due_times(state), (std::vector<std::uint64_t>{UINT64_MAX}));
}

TEST(ClientState, SecondPrintCancelsTheFirstClearTimer) {
  ClientState state;
  state.bottom_print("one", "2", "1", 1000);
  EXPECT_EQ(state.bottom.text, "<just:center>one");
  state.bottom_print("two", "5", "1", 2000);
  // The first print was due to hide at 3000. Left in the queue, that timer would take the second
  // text away four seconds early.
  EXPECT_EQ(due_times(state), (std::vector<std::uint64_t>{7000}));
  state.advance(3000);
  EXPECT_TRUE(state.bottom.shown);
  state.advance(7000);
  EXPECT_FALSE(state.bottom.shown);
  EXPECT_EQ(state.bottom.text, "<just:center>two");
}

TEST(ClientState, MessageLinesAreShownApartAndRemovedAfterTheirLife) {
  ClientState state;
  // Any two neighbouring words exceed 50 characters together, so the text wraps into three lines,
  // spaced 100 ms apart.
  const std::string text = std::string(45, 'a') + " " + std::string(45, 'b') + " " +
                           std::string(20, 'c');
  state.add_message(text, true, true, 5000);
  EXPECT_EQ(due_times(state), (std::vector<std::uint64_t>{5000, 5100, 5200}));
  state.advance(5000);  // due exactly now
  EXPECT_EQ(line_texts(state), (std::vector<std::string>{std::string(45, 'a')}));
  state.advance(9000);  // late: the removal still counts from when each line was due
  EXPECT_EQ(state.messages.lines.size(), 3u);
  EXPECT_TRUE(state.messages.lines[2].chat);
  // A line lives 12100 ms from its due time: 5000 gives 17100. That is just past the end of its
  // fade at 12000, so it is invisible when removed.
  EXPECT_EQ(due_times(state), (std::vector<std::uint64_t>{17100, 17200, 17300}));
  state.advance(17199);
  EXPECT_EQ(state.messages.lines.size(), 2u);
  state.advance(17300);
  EXPECT_TRUE(state.messages.lines.empty());
  EXPECT_TRUE(state.timers.empty());
  state.advance(20000);  // nothing left: nothing happens

  // The third argument is false here, and nothing is queued.
  state.add_message("ignored", false, false, 20000);
  EXPECT_TRUE(state.timers.empty());
}

TEST(ClientState, AnimateFadesTheLines) {
  ClientState state;
  state.add_message("hello", false, true, 0);
  // The line enters the list when its timer runs, even one due at once; without this step there
  // would be nothing to fade.
  state.advance(0);
  state.animate(10000);
  EXPECT_EQ(state.messages.lines[0].alpha, "0.5");
}

TEST(ClientState, ChatKeys) {
  struct Case {
    const char* name;
    std::string line;
    bool open;
    binds::KeyCode key;
    bool pressed;
    std::string typed;
    ChatKey want;
    std::string line_after;
  };
  namespace keys = binds::key_codes;
  constexpr binds::KeyCode kA = 4;   // the keyboard's A
  constexpr binds::KeyCode kX = 27;  // and X
  // One character below the limit of 120, so of the typed "abc" just the a fits.
  const std::string long_line(119, 'x');
  const std::string euro = "\xE2\x82\xAC";
  // Typed text containing a control character is refused as a whole, including its ordinary
  // letters. Sending and cancelling leave the line as it was, so clearing it is up to the caller.
  // The limit counts characters: 118 leaves room for two euro signs, whatever their byte length.
  const Case cases[] = {
      {"closed chat passes", "", false, kA, true, "a", {ChatKey::Pass{}}, ""},
      {"release passes", "", true, kA, false, "a", {ChatKey::Pass{}}, ""},
      {"navigation keys pass", "hi", true, keys::kTab, true, "\t", {ChatKey::Pass{}}, "hi"},
      {"tilde passes", "hi", true, keys::kTilde, true, "~", {ChatKey::Pass{}}, "hi"},
      {"typing appends", "hi", true, kA, true, "a", {ChatKey::Taken{}}, "hia"},
      {"room for one more only", long_line, true, kX, true, "abc", {ChatKey::Taken{}},
       long_line + "a"},
      {"a control character adds nothing", "hi", true, kX, true, "a\tb", {ChatKey::Taken{}},
       "hi"},
      {"a C1 character adds nothing", "hi", true, kX, true, "\xC2\x85", {ChatKey::Taken{}}, "hi"},
      {"return sends the trimmed line", " \thi there\n ", true, keys::kReturn, true, "",
       {ChatKey::Send{"hi there"}}, " \thi there\n "},
      {"numpad enter sends", "x", true, keys::kNumpadEnter, true, "", {ChatKey::Send{"x"}}, "x"},
      {"escape cancels", "x", true, keys::kEscape, true, "", {ChatKey::Cancel{}}, "x"},
      {"backspace on empty", "", true, keys::kBackspace, true, "", {ChatKey::Taken{}}, ""},
      {"backspace drops a whole character", "a" + euro, true, keys::kBackspace, true, "",
       {ChatKey::Taken{}}, "a"},
      {"multibyte counts as one", std::string(118, 'x'), true, kX, true, euro + euro + euro,
       {ChatKey::Taken{}}, std::string(118, 'x') + euro + euro},
  };
  for (const auto& c : cases) {
    ClientState state;
    state.chat_line = c.line;
    state.chat_open = c.open;
    EXPECT_EQ(state.chat_key(c.key, c.pressed, c.typed), c.want) << c.name;
    EXPECT_EQ(state.chat_line, c.line_after) << c.name;
  }
}

TEST(ClientState, JoinMessageShownAfterThePlayScreenWakes) {
  struct Case {
    std::string text, team;
    bool suppress;
    std::string want;
  };
  // Three characters are too short to show, four are enough. The team sentence follows after two
  // blanks and is added for blue and green alone.
  const Case cases[] = {
      {"Hi!", "BlueTeam", false, ""},
      {"Hi!!", "blueteam", false, "Hi!!  You are on the BLUE team."},
      {"Welcome", "GREENTEAM", false, "Welcome  You are on the GREEN team."},
      {"Welcome", "Reds", false, "Welcome"},
      {"Welcome", "BlueTeam", true, ""},
  };
  for (const auto& c : cases) {
    ClientState state;
    // An earlier message is set first, so an empty result proves that a short or suppressed one
    // clears what was waiting.
    state.set_join_msg("old message", "", false);
    state.set_join_msg(c.text, c.team, c.suppress);
    EXPECT_EQ(state.join_msg, c.want) << c.text;
  }

  ClientState state;
  state.set_join_msg("Welcome", "BlueTeam", false);
  // Waking hands the message to a timer 10 ms later and empties the field, so a second wake does
  // not repeat it. Shown at 1010, it stays four seconds and hides at 5010.
  state.play_wake(false, 1000);
  EXPECT_TRUE(state.join_msg.empty());
  EXPECT_FALSE(state.solo.score_visible || state.solo.lives_visible);
  state.advance(1010);
  EXPECT_TRUE(state.bottom.shown);
  EXPECT_EQ(state.bottom.text, "<just:center>Welcome  You are on the BLUE team.");
  state.advance(5009);
  EXPECT_TRUE(state.bottom.shown);
  state.advance(5010);
  EXPECT_FALSE(state.bottom.shown);

  state.play_wake(true, 6000);  // no join message waiting
  EXPECT_TRUE(state.timers.empty());
  EXPECT_TRUE(state.solo.score_visible && state.solo.lives_visible);
}

TEST(ClientState, VoteStatus) {
  ClientState state;
  EXPECT_EQ(state.vote_status("Canyon", 2, 1, 4, 30, 1, 1000), 1);
  // The end time is the call's time plus the seconds left: 1000 + 30 * 1000 = 31000.
  EXPECT_EQ(state.vote, (VoteState{"Canyon", 31000, 2, 1, 4, 1}));
  // This call, with an empty map name, leaves no vote, yet still returns the number passed in.
  EXPECT_EQ(state.vote_status("", 2, 1, 4, 30, 2, 1000), 2);
  EXPECT_EQ(state.vote, std::nullopt);
}

TEST(ClientState, DisconnectResetsTheSession) {
  ClientState state;
  state.lag_icon = true;
  state.players.update({"1", "a", "", "5", "0", "0", "0"});
  state.players.add_team("1", "Reds", "0", "0");
  state.vote_status("Canyon", 0, 0, 2, 30, 2, 0);
  state.vote_maps = {{"Canyon", "canyon"}};
  state.center_print("c", "3", "1", 0);
  // A time of 0 starts no timer, so the centre print's is the one pending below.
  state.bottom_print("b", "0", "1", 0);
  state.disconnected();
  EXPECT_FALSE(state.lag_icon);
  EXPECT_TRUE(state.players.players.rows.empty() && state.players.teams.rows.empty());
  EXPECT_EQ(state.vote, std::nullopt);
  EXPECT_TRUE(state.vote_maps.empty());
  // The slots are hidden and forget their timer but keep their text.
  EXPECT_EQ(state.centre, (PrintSlot{std::nullopt, "c", false}));
  EXPECT_EQ(state.bottom, (PrintSlot{std::nullopt, "<just:center>b", false}));
  EXPECT_EQ(state.timers.size(), 1u);  // the pending hide stays, and hides nothing new
}

TEST(ClientState, GameEndKeepsTheScores) {
  ClientState state;
  state.players.update({"1", "a", "", "5", "0", "0", "0"});
  state.players.update({"2", "b", "", "9", "0", "0", "0"});
  state.game_end();
  ASSERT_EQ(state.end_game.players.size(), 2u);
  // The rows are copied with the higher score first, so player 2 with 9 leads.
  EXPECT_EQ(state.end_game.players[0].key, "2");
}
