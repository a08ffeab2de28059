/*
 * Takes player profiles through creation, selection, deletion and scoring, and through loading
 * from records and from the old script. A profile lives in numbered slot keys such as
 * players.name0, and one selection number names the current slot. Creating, selecting and removing
 * also take the Prefs store, whose player.name follows the selected profile. Scores go to the
 * selected slot, so the tests create or select a profile before they record. Combat data is read
 * with a key tied to its slot, while best scores are kept as plain numbers.
 */
#include "bv_shell/players.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <bv_base/text.hpp>
#include <bv_base/obfuscation.hpp>
#include <fmt/format.h>

namespace bv_shell::players {
namespace {

using vars::VarValue;
namespace obf = bv_base::obfuscation;

// Digits are cut, not rounded, so 2/3 gives "0.66", yet 2.999999 must read "3.00" and not "2.99".
// The second number is truncated first: 0.5 becomes 0 and gives "7/0" instead of a division.
// Anything but two words with one space between them gives "---".
TEST(CombatRatio, TwoTruncatedFractionDigits) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"10 4", "2.50"}, {"1 3", "0.33"}, {"2 3", "0.66"},   {"0 5", "0.00"},
      {"41 20", "2.05"}, {"1 20", "0.05"}, {"7 0", "7/0"},  {"7 0.5", "7/0"},
      {"2999999 1000000", "3.00"}, {"---", "---"}, {"12", "---"}, {"1 2 3", "---"},
      {"1  2", "---"}, {"", "---"},
  };
  for (const auto& [text, ratio] : cases) EXPECT_EQ(format_combat_ratio(text), ratio) << text;
}

struct Profiles {
  Players players;
  prefs::Prefs prefs;

  // The assertion asks whether a slot was returned, so slot 0 counts as success. A failure leaves
  // only this helper, and the calling test runs on.
  void add(std::string_view name) { ASSERT_TRUE(players.create(name, prefs)); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < players.count(); ++i) out.push_back(players.name(i));
    return out;
  }
};

TEST(PlayersCreate, CleansNamesAndRefuses) {
  Profiles p;
  // Spaces and underscores are stripped from the ends, which leaves nothing of this name.
  EXPECT_EQ(p.players.create("  __ ", p.prefs), tl::unexpected(PlayerError::empty_name));
  EXPECT_EQ(p.players.create("Rook__", p.prefs), 0u);
  EXPECT_EQ(p.players.name(0), "Rook");
  EXPECT_EQ(p.prefs.get("player.name"), "Rook");
  // Four more names fill slots 1 to 4, so "F" takes slot 5, the last one, and becomes the
  // selection.
  for (const auto name : {"B", "C", "D", "E"}) p.add(name);
  EXPECT_EQ(p.players.create("F", p.prefs), 5u);
  EXPECT_EQ(p.players.last_selection(), 5u);
  EXPECT_EQ(p.players.create("G", p.prefs), tl::unexpected(PlayerError::too_many));
  EXPECT_EQ(p.players.count(), 6u);
  EXPECT_EQ(message(PlayerError::too_many), "There can be at most 6 players.");
  EXPECT_EQ(message(PlayerError::empty_name), "Please enter a player name.");
  EXPECT_EQ(p.players.select(6, p.prefs), tl::unexpected(PlayerError::no_such_player));
}

TEST(PlayersDelete, SelectionKeepsItsSlotNumber) {
  Profiles p;
  for (const auto name : {"A", "B", "C"}) p.add(name);
  ASSERT_TRUE(p.players.select(1, p.prefs));
  p.players.record_mp_game(3, 1);  // B's statistics move with B
  // B and C move down one slot while the selection stays 1, so the selected player changes from B
  // to C and player.name must follow.
  ASSERT_TRUE(p.players.remove(0, p.prefs));
  EXPECT_EQ(p.names(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(p.players.last_selection(), 1u);
  EXPECT_EQ(p.prefs.get("player.name"), "C");
  EXPECT_EQ(p.players.combat_data(0), "3 1");
  EXPECT_EQ(p.players.combat_exp(0), "1");

  // Slot 1 no longer exists afterwards, so the selection drops to 0.
  ASSERT_TRUE(p.players.remove(1, p.prefs));  // the selected last slot
  EXPECT_EQ(p.names(), (std::vector<std::string>{"B"}));
  EXPECT_EQ(p.players.last_selection(), 0u);
  EXPECT_EQ(p.prefs.get("player.name"), "B");

  EXPECT_EQ(p.players.remove(0, p.prefs), tl::unexpected(PlayerError::last_player));
  // The last-player rule is tested before the slot number: slot 4 does not exist either, but with
  // one profile left the answer is last_player.
  EXPECT_EQ(p.players.remove(4, p.prefs), tl::unexpected(PlayerError::last_player));
  p.add("Z");
  EXPECT_EQ(p.players.remove(2, p.prefs), tl::unexpected(PlayerError::no_such_player));
  EXPECT_EQ(message(PlayerError::last_player), "The last player cannot be deleted.");
  EXPECT_EQ(message(PlayerError::no_such_player), "No such player.");
}

TEST(PlayersDelete, NewProfileInAFreedSlotStartsClean) {
  Profiles p;
  p.add("A");
  p.add("B");
  // B was created last and is selected, so these results land in slot 1. Anything left there after
  // the removal would show up as C's statistics.
  p.players.record_mp_game(5, 2);
  ASSERT_TRUE(p.players.record_solo_score(900));
  ASSERT_TRUE(p.players.remove(1, p.prefs));
  p.players.prepare_save();
  p.add("C");
  EXPECT_EQ(p.players.stats(1), (std::array<std::string, 4>{"C", "---", "---", "---"}));
}

TEST(PlayersStatistics, GamesAndSoloScores) {
  Profiles p;
  p.add("A");
  p.players.record_mp_game(10, 4);
  p.players.record_mp_game(31, 16);
  // The games add up to 41 and 20, hence 2.05, and the third text counts the games.
  EXPECT_EQ(p.players.stats(0), (std::array<std::string, 4>{"A", "2.05", "2", "---"}));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(p.players.record_solo_score(0));
  EXPECT_FALSE(p.players.record_solo_score(nan));
  EXPECT_FALSE(p.players.record_solo_score(-5));
  EXPECT_TRUE(p.players.record_solo_score(1234));
  // A half rounds up, so 1234.5 is kept as 1235. The two later scores do not exceed that and are
  // refused.
  EXPECT_TRUE(p.players.record_solo_score(1234.5));
  EXPECT_EQ(p.players.solo_hiscore(0), "1235");
  EXPECT_FALSE(p.players.record_solo_score(1235));
  EXPECT_FALSE(p.players.record_solo_score(1234.6));

  // A text scrambled under another slot's key does not unscramble.
  vars::VarFile v = p.players.vars();
  v.set_value("players.cratio0", VarValue::Str(obf::strfrip(slot_key(1), "1 1")));
  EXPECT_EQ(Players(v).combat_data(0), "---");
  // The same text reads well with slot 1's key, which shows that the key caused the "---" above.
  EXPECT_EQ(player_data(slot_key(1), obf::strfrip(slot_key(1), "1 1")), "1 1");
}

TEST(PlayersLayout, NumbersReadFromAnyKind) {
  const std::pair<VarValue, std::uint64_t> selections[] = {
      {VarValue::Str("2"), 2}, {VarValue::Float(2.0f), 2}, {VarValue::Int(-3), 0},
      {VarValue::Str("x"), 0}, {VarValue::Str("9"), 9},
  };
  for (const auto& [value, expected] : selections) {
    vars::VarFile v;
    // The upper-case name must find the same key. With no players stored, "9" still reads 9:
    // reading raises negatives to 0 but does not limit the selection by the count.
    v.set_value("PLAYERS.LASTSELECTION", value);
    EXPECT_EQ(Players(v).last_selection(), expected) << value.as_string();
  }
  vars::VarFile v;
  v.set_value("players.count", VarValue::Str(""));
  v.set_value("players.lastSelection", VarValue::Int(-1));
  // Surrounding spaces are accepted and 12.5 rounds to 13. Trailing letters or a negative number
  // mean no best score at all.
  v.set_value("players.hiscore0", VarValue::Str(" 12.5 "));
  v.set_value("players.hiscore1", VarValue::Str("12abc"));
  v.set_value("players.hiscore2", VarValue::Str("-1"));
  Players p(v);
  p.normalize();
  EXPECT_EQ(*p.vars().find("players.count"), VarValue::Int(0));
  EXPECT_EQ(*p.vars().find("players.lastSelection"), VarValue::Int(0));
  EXPECT_EQ(p.solo_best(0), 13u);
  EXPECT_EQ(p.solo_best(1), std::nullopt);
  EXPECT_EQ(p.solo_best(2), std::nullopt);

  vars::VarFile many;
  // 1e20 is beyond a 64-bit integer, so the limit of six has to hold for values that cannot be
  // converted directly.
  many.set_value("players.count", VarValue::Float(1e20f));
  EXPECT_EQ(Players(many).count(), 6u);
}

TEST(PlayersRecords, SixAtMostAndTheSelectionLimited) {
  std::vector<PlayerRecord> records;
  for (std::uint32_t i = 0; i < 8; ++i) records.push_back({fmt::format("P{}", i), i, 2, 7, 100});
  // A missing second number makes the whole ratio "---", even though the first one is 5.
  records[1] = {"Quiet", 5, std::nullopt, std::nullopt, std::nullopt};
  const auto p = Players::from_records(9, records);
  // Eight records are cut to six, and selection 9 comes down to 5, the last slot kept.
  EXPECT_EQ(p.count(), 6u);
  EXPECT_EQ(p.last_selection(), 5u);
  EXPECT_EQ(p.stats(0), (std::array<std::string, 4>{"P0", "0.00", "7", "100"}));
  EXPECT_EQ(p.stats(1), (std::array<std::string, 4>{"Quiet", "---", "---", "---"}));
  EXPECT_EQ(p.combat_data(3), "3 2");
  EXPECT_EQ(p.vars().find("players.name6"), nullptr);
  // With no records there is no last slot to limit to, so the selection must be 0.
  EXPECT_EQ(Players::from_records(4, {}).last_selection(), 0u);
}

TEST(PlayersLegacy, ReadsTheOldScriptWithPlainBestScores) {
  // ISO 8859-1 with CRLF lines, scrambled with the project's own key constants.
  const std::string script = bv_base::text::latin1(fmt::format(
      "$playerList::count = 2;\r\n"
      "$playerList::lastSelection = -1;\r\n"
      "$playerList::name0 = \"Ren\xE9\";\r\n"
      "$playerList::cratio0 = \"{}\";\r\n"
      "$playerList::cmissions0 = \"{}\";\r\n"
      "$playerList::hiscore0 = \"{}\";\r\n"
      "$playerList::name1 = \"Bo\";\r\n"
      "$playerList::hiscore1 = \"{}\";\r\n"
      "$playerList::hiscore2 = \"\";\r\n",
      obf::strfrip(slot_key(0), "41 20"), obf::strfrip(slot_key(0), "12"),
      obf::strfrip(slot_key(0), "1234.5"), obf::strfrip(slot_key(0), "99")));
  // Each scrambled text is read with the key of the slot it is found in. Slot 0's score "1234.5"
  // is stored as 1235, and the one-byte accented letter of the name arrives as two bytes of UTF-8.
  const auto p = Players::from_legacy(script);
  EXPECT_EQ(p.count(), 2u);
  EXPECT_EQ(p.last_selection(), 0u);
  EXPECT_EQ(p.stats(0), (std::array<std::string, 4>{"Ren\xC3\xA9", "2.05", "12", "1235"}));
  EXPECT_EQ(p.vars().get("players.hiscore1"), "");  // under the wrong slot's key
  EXPECT_EQ(p.solo_best(1), std::nullopt);
  // Slot 2 lies past the count of 2, yet its empty text is carried over.
  EXPECT_EQ(*p.vars().find("players.hiscore2"), VarValue::Str(""));
}

}  // namespace
}  // namespace bv_shell::players
