/*
 * Tests the ten-row high-score table: filling it with defaults, ranking a new score and importing
 * the old scrambled script. A table may start empty or partly filled; entries gives nothing until
 * it is complete, while entries_or_defaults and insert complete it first. Import tests build their
 * own script with the same key functions the reader needs, then damage single rows. Many expected
 * ranks and rows depend on kDefaultScores, so a change to the defaults reaches most of these
 * tests.
 */
#include "bv_shell/hiscores.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <bv_base/text.hpp>
#include <bv_base/obfuscation.hpp>
#include <fmt/format.h>

namespace bv_shell::hiscores {
namespace {

namespace obf = bv_base::obfuscation;

std::vector<std::uint64_t> scores(const std::vector<HiScore>& rows) {
  std::vector<std::uint64_t> out;
  for (const auto& row : rows) out.push_back(row.score);
  return out;
}

// Must stay in falling order, because the tests use positions in it as ranks: 410010 is rank 1 and
// 3170 is rank 9.
const std::vector<std::uint64_t> kDefaultScores = {498720, 410010, 310220, 121700, 83080,
                                                   45070,  25030,  18640,  7320,   3170};

TEST(HiScoresTable, FreshTableShowsTheDefaultsFromFirstUse) {
  HiScores table;
  EXPECT_EQ(table.entries(), std::nullopt);
  const auto rows = table.entries_or_defaults();
  EXPECT_EQ(scores(rows), kDefaultScores);
  EXPECT_EQ(rows[1].level, 34u);
  for (const auto& row : rows) {
    EXPECT_GE(row.name.size(), 4u);
    EXPECT_LE(row.name.size(), 7u);
  }
  // Asking for the defaults stores them, so from here on entries returns the same rows.
  EXPECT_EQ(table.entries(), rows);
}

TEST(HiScoresTable, NotFullTableKeepsItsOwnRowsWhenFilled) {
  // Three rows kept from a damaged file, unsorted, one equal to a default row.
  HiScores few({{"Low", 10, 1}, {"High", 999999, 40}, {"Tie", 3170, 2}});
  const auto rows = few.entries_or_defaults();
  // The three own rows stay and the seven lowest defaults fill the gaps, which is why 498720,
  // 410010 and 310220 are missing. Taking the best ten of all thirteen would have dropped the 10.
  EXPECT_EQ(scores(rows), (std::vector<std::uint64_t>{999999, 121700, 83080, 45070, 25030, 18640,
                                                      7320, 3170, 3170, 10}));
  // On equal scores the table's own row stands ahead of the default.
  EXPECT_EQ(rows[7].name, "Tie");
  EXPECT_TRUE(few.full());

  // More than ten: the best ten.
  std::vector<HiScore> eleven;
  for (std::uint64_t s = 1; s <= 11; ++s) eleven.push_back({"R", s, 1});
  HiScores many(eleven);
  // Eleven rows are not a complete table either; it has to be cut to ten first.
  EXPECT_EQ(many.entries(), std::nullopt);
  EXPECT_EQ(scores(many.entries_or_defaults()),
            (std::vector<std::uint64_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST(HiScoresInsert, RanksAgainstTheUnroundedScore) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double score;
    std::optional<std::size_t> rank;
    std::uint64_t stored;
  };
  // A tie ranks below the row already there: 410010 gets 2, and 3170 equals the last row and gets
  // no place. 3170.4 beats 3170 before rounding, so it takes rank 9 although it is stored as 3170.
  // 7320.5 takes rank 8 and is stored as 7321.
  const Case cases[] = {
      {500000, 0, 500000}, {3170, std::nullopt, 0}, {3171, 9, 3171},    {410010, 2, 410010},
      {0, std::nullopt, 0}, {-5, std::nullopt, 0},  {nan, std::nullopt, 0}, {3170.4, 9, 3170},
      {7320.5, 8, 7321},
  };
  for (const auto& c : cases) {
    HiScores table;
    const auto rank = table.insert("Rook", 20, c.score);
    EXPECT_EQ(rank, c.rank) << c.score;
    // Holds for refused scores as well: insert fills the table before it decides.
    ASSERT_EQ(table.rows().size(), kRows);
    if (rank) {
      EXPECT_EQ(table.rows()[*rank], (HiScore{"Rook", c.stored, 20})) << c.score;
      // Any rank above the last pushes 3170 out and moves 7320 down to the end.
      EXPECT_EQ(table.rows().back().score, *rank == 9 ? c.stored : 7320u);
    } else {
      EXPECT_EQ(scores(table.rows()), kDefaultScores);
    }
  }
}

// The old game's high-score script, ISO 8859-1 with CRLF lines, scrambled with the project's
// own key constants (the old game's are not known).
std::string legacy_script(const std::vector<std::array<std::string, 3>>& rows) {
  std::string out = "// high scores\r\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [name, score, level] = rows[i];
    // The keys form a chain: the name depends on the row number, the score on the number and plain
    // name, the level on the number and plain score. A reader therefore has to unscramble a row in
    // that order.
    out += fmt::format("$solohi::name{} = \"{}\";\r\n", i, obf::strfrip(name_key(i), name));
    out += fmt::format("$solohi::score{} = \"{}\";\r\n", i,
                       obf::strfrip(score_key(i, name), score));
    out += fmt::format("$solohi::level{} = \"{}\";\r\n", i,
                       obf::strfrip(score_key(i, score), level));
  }
  return bv_base::text::latin1(out);
}

std::vector<std::array<std::string, 3>> ten_rows() {
  std::vector<std::array<std::string, 3>> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({fmt::format("P{}", i), fmt::format("{}", 1000 - i), "3"});
  // The first three rows replace plain ones to try a non-ASCII name with halves that round up,
  // negative numbers that become 0, and values too large for their type, which stop at its
  // maximum.
  rows[0] = {"Ren\xC3\xA9", "1234.5", "7.5"};
  rows[1] = {"Neg", "-3", "-1"};
  rows[2] = {"Big", "1e30", "1e30"};
  return rows;
}

TEST(HiScoresLegacy, ReadsTenScrambledRowsInScriptOrder) {
  const auto table = HiScores::from_legacy(legacy_script(ten_rows()));
  ASSERT_TRUE(table.full());
  EXPECT_EQ(table.rows()[0], (HiScore{"Ren\xC3\xA9", 1235, 8}));
  EXPECT_EQ(table.rows()[1], (HiScore{"Neg", 0, 0}));
  // This is the highest score of all yet it stays third, because import does not sort.
  EXPECT_EQ(table.rows()[2],
            (HiScore{"Big", std::numeric_limits<std::uint64_t>::max(), 4294967295u}));
  EXPECT_EQ(table.rows()[3], (HiScore{"P3", 997, 3}));
}

TEST(HiScoresLegacy, OneBadRowGivesTheEmptyTable) {
  auto nine = ten_rows();
  nine.pop_back();
  EXPECT_EQ(HiScores::from_legacy(legacy_script(nine)), HiScores());

  // The level of row 4 scrambled under another row's key (a later line replaces the first).
  const auto damaged = legacy_script(ten_rows()) + "$solohi::level4 = \"" +
                       obf::strfrip(score_key(5, "996"), "3") + "\";\r\n";
  EXPECT_EQ(HiScores::from_legacy(damaged), HiScores());
  // The third assignment of level4 wins over the damaged one, which shows that the single bad
  // level was what emptied the table.
  const auto repaired = damaged + "$solohi::level4 = \"" + obf::strfrip(score_key(4, "996"), "3") +
                        "\";\r\n";
  EXPECT_TRUE(HiScores::from_legacy(repaired).full());
  EXPECT_EQ(HiScores::from_legacy(""), HiScores());
}

}  // namespace
}  // namespace bv_shell::hiscores
