/*
 * Checks the record of the highest level reached per name and of the starting levels kept beside
 * the high-score table. record_reached and forget change the first list; record_hiscore rebuilds
 * the second against the table it is given, and hiscore_starts matches it back to rows. The two
 * ways in differ in strictness: one bad field makes from_ron refuse the whole text, while
 * from_legacy drops or corrects single entries and carries on.
 */
#include "bv_shell/progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <bv_base/text.hpp>

namespace bv_shell::progress {
namespace {

using hiscores::HiScore;

// record_reached returns true only when it stores something: an empty name, a lower level and an
// equal level all return false. The first spelling, "ann", stays when "Ann" later raises the
// level.
TEST(ProgressReached, HighestAndRecordIgnoreLetterCase) {
  Progress p;
  EXPECT_EQ(p.highest("Ann"), 1u);
  EXPECT_FALSE(p.record_reached("", 4));
  EXPECT_TRUE(p.record_reached("ann", 5));
  EXPECT_FALSE(p.record_reached("Ann", 3));
  EXPECT_FALSE(p.record_reached("ANN", 5));
  EXPECT_EQ(p.highest("Ann"), 5u);
  EXPECT_TRUE(p.record_reached("Ann", 7));
  // Level 0 is stored as given, but highest never reports it: it returns 1 here, as for an unknown
  // name.
  EXPECT_TRUE(p.record_reached("Bo", 0));
  const Progress expected{{{"ann", 7}, {"Bo", 0}}, {}};
  EXPECT_EQ(p, expected);
  EXPECT_EQ(p.highest("bo"), 1u);

  p.starts.push_back({"ann", 1, 1, 2});
  // Only the reached level goes; the saved start under the same name remains.
  p.forget("ANN");
  EXPECT_EQ(p.reached, (decltype(p.reached){{"Bo", 0}}));
  EXPECT_EQ(p.starts.size(), 1u);
}

TEST(ProgressStarts, OneStartPerRowInTableOrder) {
  const HiScore a{"Ann", 900, 9};
  const HiScore b{"Bo", 500, 5};
  Progress p;
  // The table passed in already contains the new row, and the start is kept by matching it to that
  // row.
  p.record_hiscore(a, 4, {a, b});
  p.record_hiscore(b, 1, {a, b});  // a start at level 1 is not kept
  EXPECT_EQ(p.starts, (std::vector<HiScoreStart>{{"Ann", 900, 9, 4}}));
  // The result has one slot per row in the order asked for; Bo has no saved start and gets
  // nullopt.
  EXPECT_EQ(p.hiscore_starts({b, a}), (std::vector<std::optional<std::uint32_t>>{std::nullopt, 4}));

  // Two equal rows with two saved starts: the table rebuild matches the latest first, the
  // lookup hands them out in stored order.
  p.record_hiscore(a, 6, {a, a, b});
  // The new 6 is the latest start, so it takes the first Ann row and the older 4 takes the second.
  EXPECT_EQ(p.starts, (std::vector<HiScoreStart>{{"Ann", 900, 9, 6}, {"Ann", 900, 9, 4}}));
  // Each saved start is used once: the first Ann row takes 6 and the second gets 4.
  EXPECT_EQ(p.hiscore_starts({a, b, a}),
            (std::vector<std::optional<std::uint32_t>>{6, std::nullopt, 4}));

  // A row pushed out of the table loses its start, even when nothing new is added (the search
  // runs from the end of the stored list).
  p.record_hiscore(std::nullopt, 1, {a, b});
  // Stored were 6 and then 4. Searching from the end, the single Ann row takes 4, and 6 has no row
  // left.
  EXPECT_EQ(p.starts, (std::vector<HiScoreStart>{{"Ann", 900, 9, 4}}));
  p.record_hiscore(std::nullopt, 1, {});
  EXPECT_TRUE(p.starts.empty());
}

// Omitted fields mean empty lists, the type name may be left out, and an unknown field such as
// note is ignored.
TEST(ProgressFile, WrittenFormReadsBackAndBadFilesFailWhole) {
  const auto empty = Progress::from_ron("Progress()");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, Progress{});
  const auto tolerant = Progress::from_ron(
      "#![enable(implicit_some)]\n(reached: [(\"Ann\", 3)], note: 1)");
  ASSERT_TRUE(tolerant) << tolerant.error();
  EXPECT_EQ(tolerant->reached.size(), 1u);

  // 4294967296 is one more than a 32-bit unsigned value can hold, so it is refused rather than
  // wrapped to 0.
  const std::pair<std::string_view, std::string_view> bad[] = {
      {"Progress(starts: [HiScoreStart(name: \"A\", score: 1, level: 2)])", "missing field `start`"},
      {"Progress(reached: [(\"A\", -1)])", "not a whole number in range"},
      {"Progress(reached: [(\"A\", 4294967296)])", "not a whole number in range"},
      {"Progress(reached: [], reached: [])", "duplicate field"},
  };
  for (const auto& [text, message] : bad) {
    const auto p = Progress::from_ron(text);
    ASSERT_FALSE(p) << text;
    EXPECT_NE(p.error().find(message), std::string::npos) << p.error();
  }
}

// Names written with the Latin-1 byte E9 are expected back as the UTF-8 pair C3 A9.
std::string script(std::string_view text) { return bv_base::text::latin1(text); }

// Ann at level 0 and the empty name are dropped. NAME3 is found despite its capitals, and its
// "2.9" is cut to 2; the repeated name stays a second entry. Among the starts, 1234.5 rounds to
// 1235, -3 becomes 0, the unreadable level x becomes 0 and 2.7 is cut to 2, while Cy's start of 1
// is not kept.
TEST(ProgressLegacy, ReadsCountsWithCapsAndRoundsScores) {
  const auto p = Progress::from_legacy(script(
      "$bvProgress::count = 4;\r\n"
      "$bvProgress::name0 = \"Ren\xE9\";\r\n$bvProgress::level0 = 6;\r\n"
      "$bvProgress::name1 = \"Ann\";\r\n$bvProgress::level1 = 0;\r\n"
      "$bvProgress::name2 = \"\";\r\n$bvProgress::level2 = 3;\r\n"
      "$bvProgress::NAME3 = \"Ren\xE9\";\r\n$bvProgress::level3 = \"2.9\";\r\n"
      "$bvProgress::hsCount = 3;\r\n"
      "$bvProgress::hsName0 = \"Ann\";\r\n$bvProgress::hsScore0 = 1234.5;\r\n"
      "$bvProgress::hsLevel0 = 9;\r\n$bvProgress::hsStart0 = 4;\r\n"
      "$bvProgress::hsName1 = \"Bo\";\r\n$bvProgress::hsScore1 = -3;\r\n"
      "$bvProgress::hsLevel1 = x;\r\n$bvProgress::hsStart1 = 2.7;\r\n"
      "$bvProgress::hsName2 = \"Cy\";\r\n$bvProgress::hsScore2 = 10;\r\n"
      "$bvProgress::hsStart2 = 1;\r\n"));
  const Progress expected{{{"Ren\xC3\xA9", 6}, {"Ren\xC3\xA9", 2}},
                          {{"Ann", 1235, 9, 4}, {"Bo", 0, 0, 2}}};
  EXPECT_EQ(p, expected);

  // Both counts exceed their caps of 4096 and 64. Names exist only from index 4090, so the cap
  // shows as six entries out of ten. The start rows carry no name, score or level, and are kept
  // all the same.
  std::string many = "$bvProgress::count = 5000;\r\n$bvProgress::hsCount = 100;\r\n";
  for (int i = 4090; i < 4100; ++i) {
    many += "$bvProgress::name" + std::to_string(i) + " = \"P\";\r\n";
    many += "$bvProgress::level" + std::to_string(i) + " = 2;\r\n";
  }
  for (int j = 0; j < 100; ++j) many += "$bvProgress::hsStart" + std::to_string(j) + " = 3;\r\n";
  const auto capped = Progress::from_legacy(script(many));
  EXPECT_EQ(capped.reached.size(), 6u);  // entries 4090 to 4095
  EXPECT_EQ(capped.starts.size(), 64u);
  EXPECT_EQ(Progress::from_legacy(""), Progress{});
}

}  // namespace
}  // namespace bv_shell::progress
