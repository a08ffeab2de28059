// The functions of the menu backend's records and the recording fake backend.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bv_menu/backend.hpp"
#include "bv_menu/testing/fake_backend.hpp"

namespace {

using namespace bv_menu::backend;
using bv_menu::testing::FakeBackend;

TEST(TallyStep, MapsKindsAndIconsAndSaturatesTheScore) {
  struct Case {
    std::uint8_t kind;
    std::int32_t pause;
    std::uint8_t second;
    std::uint8_t want_kind;
    TallyKind want_icon;
  };
  // A pause of 150 gives kind 6, while 151 and the negative -1 both give 7. The second number
  // chooses an icon for kinds 3 and 4 but not for kind 2, which stays Bronze with a 3. Kinds 1 and
  // 200 both end in 8.
  const Case cases[] = {
      {0, 150, 0, 6, TallyKind::Bronze}, {0, 151, 0, 7, TallyKind::Bronze},
      {0, -1, 0, 7, TallyKind::Bronze},  {2, 100, 3, 0, TallyKind::Bronze},
      {3, 100, 2, 1, TallyKind::Gold},   {4, 100, 3, 2, TallyKind::Brain},
      {4, 100, 9, 2, TallyKind::Bronze},  // no such icon
      {5, 100, 0, 3, TallyKind::Bronze}, {6, 100, 0, 4, TallyKind::Bronze},
      {7, 100, 0, 5, TallyKind::Bronze}, {8, 100, 0, 9, TallyKind::Bronze},
      {1, 100, 0, 8, TallyKind::Bronze}, {200, 100, 0, 8, TallyKind::Bronze},
  };
  for (const auto& c : cases) {
    const TallyStepInfo s = tally_step(10.0, c.pause, 1, c.kind, c.second);
    // The cast makes a failure print a number, since a std::uint8_t streams as a character.
    EXPECT_EQ(s.kind, c.want_kind) << int(c.kind) << " pause " << c.pause;
    EXPECT_EQ(s.icon, c.want_icon) << int(c.kind);
    EXPECT_EQ(s.pause, c.pause);
  }
  // The score is cut towards zero, so -12.9 gives -12 and not -13. NaN and 1e300 need answers of
  // their own because converting them directly to an integer is undefined in C++.
  EXPECT_EQ(tally_step(-12.9, 0, 0, 2, 0).score, -12);
  EXPECT_EQ(tally_step(std::nan(""), 0, 0, 2, 0).score, 0);
  EXPECT_EQ(tally_step(1e300, 0, 0, 2, 0).score, std::numeric_limits<std::int64_t>::max());
  // A negative count becomes 0; others pass through.
  EXPECT_EQ(tally_step(1.0, 0, -5, 2, 0).count, 0);
  EXPECT_EQ(tally_step(1.0, 0, 7, 2, 0).count, 7);
}

TEST(ServerPlayer, TeamFromTheFirstLetter) {
  EXPECT_EQ(ServerPlayer::make("a", 1, "blue").team, Team::Blue);
  EXPECT_EQ(ServerPlayer::make("a", 1, "Green").team, Team::Green);
  // "Red" has no side of its own here and falls back to Auto, as do an empty and an absent name.
  EXPECT_EQ(ServerPlayer::make("a", 1, "Red").team, Team::Auto);
  EXPECT_EQ(ServerPlayer::make("a", 1, "").team, Team::Auto);
  EXPECT_EQ(ServerPlayer::make("a", 1, std::nullopt).team, Team::Auto);
  EXPECT_EQ(ServerPlayer::make("Zed", -4, "g"), (ServerPlayer{"Zed", -4, Team::Green}));
}

TEST(ServerEntry, TeamGameWhenTheModeStartsWithTeam) {
  // Letter case is ignored and no space is needed after the prefix, but leading blanks are not
  // skipped and "tea" is too short.
  const std::pair<const char*, bool> cases[] = {
      {"Team Battlemode", true}, {"TEAM", true}, {"teamscrum", true},
      {"tea", false},            {"Scrum", false}, {"", false}, {" team", false}};
  for (const auto& [mode, want] : cases) {
    ServerEntry e;
    e.mode = mode;
    EXPECT_EQ(e.team_game(), want) << mode;
  }
}

TEST(ModsInfo, RestartNeededWhenTheEnabledListDiffersFromTheActiveOne) {
  ModsInfo m;
  m.entries = {{"a", "", "", "", "", true, false, false},
               {"b", "", "", "", "", false, false, false},
               {"C", "", "", "", "", true, false, false}};
  // Disabled "b" is left out, and the ids keep their order and spelling.
  EXPECT_EQ(m.enabled(), (std::vector<std::string>{"a", "C"}));
  m.active = {"A", "c"};
  EXPECT_FALSE(m.restart_needed()) << "ids compare in any letter case";
  m.active = {"a"};
  EXPECT_TRUE(m.restart_needed()) << "one added";
  m.active = {"a", "c", "b"};
  EXPECT_TRUE(m.restart_needed()) << "one removed";
  // The same two ids in another order still count as a change, so the comparison goes position by
  // position and not as sets.
  m.active = {"c", "a"};
  EXPECT_TRUE(m.restart_needed()) << "reordered";
}

TEST(FakeBackend, ProfilesAnswerAsTheEngineDoes) {
  FakeBackend b;
  EXPECT_TRUE(b.create_player("  Bob  "));
  EXPECT_EQ(b.current_player(), "Bob");
  EXPECT_TRUE(b.wants_tutorial_prompt());
  EXPECT_FALSE(b.wants_tutorial_prompt());
  // Taken already by "Bob", as duplicates ignore case; the message quotes the new spelling.
  EXPECT_EQ(b.create_player("BOB").error(), "A player named \"BOB\" already exists.");
  EXPECT_EQ(b.create_player("   ").error(), "Please enter a player name.");
  EXPECT_EQ(b.select_player("Nobody").error(), "No player named \"Nobody\"");
  // An ASSERT, because the next line relies on Bob being the only profile left.
  ASSERT_TRUE(b.delete_player("Ace"));
  EXPECT_EQ(b.delete_player("Bob").error(), "The last player cannot be deleted.");
  EXPECT_EQ(b.players().size(), 1u);
  // One success and two refusals: rejected calls are logged too.
  EXPECT_EQ(b.calls_of("create_player").size(), 3u);
  EXPECT_EQ(b.calls.front(), "create_player(\"  Bob  \")");
}

TEST(FakeBackend, LockedTankAndHealthPacksFollowTheirLimits) {
  FakeBackend b;
  b.select_tank(2);
  EXPECT_EQ(b.selected_tank(), 2u);
  b.select_tank(3);
  EXPECT_EQ(b.selected_tank(), 2u) << "the fourth tank is locked";
  // Index 9 is refused for its range, where 3 was refused for its lock; both leave tank 2
  // selected.
  b.select_tank(9);
  EXPECT_EQ(b.selected_tank(), 2u);
  b.set_min_health_packs(7);
  EXPECT_EQ(b.min_health_packs(), 3u);
  // "port" is not a number, so the address fails although its host is fine.
  EXPECT_FALSE(b.query_address("host:port"));
  EXPECT_TRUE(b.query_address("host"));
  EXPECT_TRUE(b.query_address("10.1.2.3:28001"));
}

}  // namespace
