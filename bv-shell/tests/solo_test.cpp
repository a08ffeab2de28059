/*
 * Checks a solo campaign run: reading levels from record fields, moving through the level list,
 * adding up points after a level and closing the run. The usual path is starting_at, then
 * advance_level and tally for each level, and end_run at the close. SoloRun holds the state these
 * calls share, such as score, lives, counters and levels, so the tests set counters directly and
 * then read what tally left behind. A tally carries both timed steps and rows of totals.
 */
#include "bv_shell/solo.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace bv_shell::solo {
namespace {

using Pair = std::pair<std::string, std::string>;

SpLevel level_of(std::int32_t number, std::vector<Pair> pairs) {
  return SpLevel::from_fields(number, bv_game::fields::Fields("SPLevel" + std::to_string(number),
                                                             "SPLevelData", pairs));
}

// A run that has just played its first level (a single level of the given type and points).
SoloRun played_one(std::vector<Pair> pairs) {
  std::vector<SpLevel> levels{level_of(1, std::move(pairs))};
  auto run = SoloRun::starting_at(std::move(levels), 1);
  EXPECT_TRUE(run);
  // Without this call tally() would return nothing, as it needs a level that has been started.
  EXPECT_NE(run->advance_level(), nullptr);
  return std::move(*run);
}

struct Step {
  double score;
  std::int32_t pause;
  std::uint8_t kind;
  std::uint8_t row;
  bool operator==(const Step&) const = default;
};
std::vector<Step> steps_of(const Tally& tally) {
  std::vector<Step> out;
  for (const TallyStep& s : tally.steps) out.push_back({s.score, s.pause_ms, s.kind, s.row});
  return out;
}
// googletest finds this through argument-dependent lookup when it prints a failed comparison. The
// casts matter: a uint8_t sent to a stream comes out as a character, not a number.
void PrintTo(const Step& s, std::ostream* os) {
  *os << "(" << s.score << ", " << s.pause << ", " << int(s.kind) << ", " << int(s.row) << ")";
}

TEST(SpLevelFromFields, ReadsTextsNumbersAndClampsTheTarget) {
  // Field names match without regard to case, missing texts are empty and missing numbers are 0.
  // goto_level is cut to a whole number, so 2.9 becomes 2.
  const SpLevel level = level_of(7, {{"mission", "bv1_1"},
                                     {"Level_Type", "Battle"},
                                     {"bronze_pts", "100.5"},
                                     {"add_gold_pts", "3"},
                                     {"goto_level", "2.9"}});
  EXPECT_EQ(level.mission, "bv1_1");
  EXPECT_EQ(level.level_type, "Battle");
  EXPECT_EQ(level.mission_briefing, "");
  EXPECT_EQ(level.bronze_pts, 100.5);
  EXPECT_EQ(level.add_gold_pts, 3);
  EXPECT_EQ(level.silver_pts, 0);
  EXPECT_EQ(level.number, 7);
  EXPECT_EQ(level.goto_level, 2u);

  // Targets are held to the uint32 range: negative, NaN and unreadable texts give 0, while 1e20
  // gives the largest value, 4294967295.
  const std::pair<const char*, std::uint32_t> targets[] = {
      {"-4", 0}, {"nan", 0}, {"1e20", 4294967295u}, {"junk", 0}, {"4294967295", 4294967295u}};
  for (const auto& [text, want] : targets) {
    EXPECT_EQ(level_of(1, {{"goto_level", text}}).goto_level, want) << text;
  }
}

TEST(SpLevelField, NumbersShowLoopIncrementsOtherNamesGiveTheRecordText) {
  SpLevel level = level_of(1, {{"armor_scale", "0.8"}, {"Tank", "HeavyTank"},
                               {"add_armor_scale", "0.5"}});
  // Changing the number in place stands in for a loop increment: field() must now give the current
  // 1 and not the record's 0.8.
  level.armor_scale = 1.0;
  EXPECT_EQ(level.field("ARMOR_SCALE"), "1");
  EXPECT_EQ(level.field("tank"), "HeavyTank");
  EXPECT_EQ(level.field("add_armor_scale"), "0.5");  // the record's text, not a number
  EXPECT_EQ(level.field("absent"), "");
}

TEST(SoloTally, BattleLevelStepByStepWithAnExtraLife) {
  SoloRun run = played_one({{"level_type", "battle"},
                            {"bronze_pts", "100"},
                            {"silver_pts", "200"},
                            {"brain_pts", "50"}});
  run.score = 9000;
  run.bronze = 2;
  run.silver = 1;
  run.brains = 3;
  run.brains_total = 5;
  const auto tally = run.tally();
  ASSERT_TRUE(tally);

  // Each group opens with a 750 ms step and then adds one item at a time: two bronze at 150 take
  // 9000 to 9300, one silver at 300 gives 9600, three brains at 100 give 9900. Gold is 0, so it
  // gets no group. The survival bonus of 600 makes 10500, which passes 10000 and queues one extra
  // life.
  std::vector<Step> want = {{9000, 1500, 2, 2}, {9000, 750, 3, 0},  {9150, 250, 4, 0},
                            {9300, 250, 4, 0},  {9300, 750, 3, 1},  {9600, 250, 4, 1},
                            {9600, 750, 3, 3},  {9700, 100, 4, 3},  {9800, 100, 4, 3},
                            {9900, 100, 4, 3},  {10500, 500, 5, 0}, {10500, 150, 0, 1}};
  // An extra life takes ten steps: one blink of 150 ms, these eight that alternate between rows 0
  // and 1, and the step that grants the life.
  for (std::uint8_t row : {0, 1, 0, 1, 0, 1, 0, 1}) want.push_back({10500, 250, 0, row});
  want.push_back({10500, 250, 1, 0});
  want.push_back({10500, -1, 8, 0});
  EXPECT_EQ(steps_of(*tally), want);
  EXPECT_EQ(tally->steps[tally->steps.size() - 3].lives, 3);
  EXPECT_EQ(tally->steps[tally->steps.size() - 2].lives, 4);

  const std::vector<TallyRow> rows = {Counted{0, 150, 300, 2}, Counted{1, 300, 300, 1},
                                      CountedOf{Counted{3, 100, 300, 3}, 5}, SurvivalBonus{600}};
  EXPECT_EQ(tally->rows, rows);
  EXPECT_EQ(tally->score_before, 9000);
  EXPECT_EQ(tally->score_after, 10500);
  EXPECT_EQ(tally->lives_before, 3u);
  EXPECT_EQ(tally->lives_after, 4u);
  EXPECT_EQ(tally->extra_lives, 1u);
  EXPECT_EQ(run.score, 10500);
  EXPECT_EQ(run.lives, 4u);
  // Left at 1 rather than 0, which keeps a second tally from paying the survival bonus again.
  EXPECT_EQ(run.survival_lost, 1u);
  EXPECT_EQ(run.bronze + run.silver + run.gold + run.brains, 0);

  // The counts are consumed: a second tally is the end step alone.
  const auto again = run.tally();
  ASSERT_TRUE(again);
  EXPECT_EQ(steps_of(*again), (std::vector<Step>{{10500, -1, 8, 0}}));
  EXPECT_TRUE(again->rows.empty());
}

TEST(SoloTally, BonusesOfEachLevelType) {
  struct Case {
    const char* type;
    double pts_field_value;  // boss_pts or brain_pts
    std::uint32_t boss_due;
    std::uint32_t survival_lost;
    std::int32_t brains, brains_total;
    std::vector<Step> tail;  // the steps after any brain counting
    std::vector<TallyRow> bonus_rows;
  };
  // Type names ignore case, and each bonus has its own condition: a boss level needs boss_due, a
  // brain level needs all its brains (2 of 2), a battle level needs survival_lost at 0. In the
  // complete brain case two brains at 100 plus 7500 give 7700. A battle bonus worth 0 still gets
  // its step and row.
  const Case cases[] = {
      {"BOSS", 1000, 1, 0, 0, 0, {{2000, 500, 6, 0}, {2000, -1, 8, 0}}, {BossBonus{2000}}},
      {"boss", 1000, 0, 0, 0, 0, {{0, -1, 8, 0}}, {}},
      {"brain", 50, 0, 0, 2, 2, {{7700, 500, 7, 0}, {7700, -1, 8, 0}}, {CompletionBonus{7500}}},
      {"brain", 50, 0, 0, 1, 2, {{100, -1, 8, 0}}, {}},
      {"battle", 50, 0, 1, 0, 0, {{0, -1, 8, 0}}, {}},
      {"battle", 50, 0, 0, 0, 0, {{0, 500, 5, 0}, {0, -1, 8, 0}}, {SurvivalBonus{0}}},
      {"other", 50, 1, 0, 0, 0, {{0, -1, 8, 0}}, {}},
  };
  for (const Case& c : cases) {
    SoloRun run = played_one({{"level_type", c.type},
                              {"boss_pts", std::to_string(c.pts_field_value)},
                              {"brain_pts", std::to_string(c.pts_field_value)}});
    run.boss_due = c.boss_due;
    run.survival_lost = c.survival_lost;
    run.brains = c.brains;
    run.brains_total = c.brains_total;
    const auto tally = run.tally();
    ASSERT_TRUE(tally);
    const std::vector<Step> all = steps_of(*tally);
    ASSERT_GE(all.size(), c.tail.size());
    EXPECT_EQ(std::vector<Step>(all.end() - static_cast<std::ptrdiff_t>(c.tail.size()), all.end()),
              c.tail)
        << c.type << " " << c.brains;
    std::vector<TallyRow> bonus_rows;
    // Brains are the one thing counted in these cases, so the rows that remain are the bonuses.
    for (const TallyRow& row : tally->rows) {
      if (!std::holds_alternative<CountedOf>(row)) bonus_rows.push_back(row);
    }
    EXPECT_EQ(bonus_rows, c.bonus_rows) << c.type;
    if (c.brains == 0) {
      EXPECT_EQ(all.front().kind, c.tail.front().kind) << "no opening step";
    }
  }
}

TEST(SoloTally, OneStepCrossingThreeMultiplesQueuesThreeLives) {
  SoloRun run = played_one({{"level_type", "boss"}, {"boss_pts", "12500"}});
  // With boss_pts at 12500 the boss pays 25000, so 9000 becomes 34000 and passes 10000, 20000 and
  // 30000.
  run.score = 9000;
  run.boss_due = 1;
  const auto tally = run.tally();
  ASSERT_TRUE(tally);
  // Boss step, three lives of ten steps each, end.
  ASSERT_EQ(tally->steps.size(), 1u + 30u + 1u);
  EXPECT_EQ(tally->steps[0].score, 34000);
  for (int life = 0; life < 3; ++life) {
    // Step 0 is the boss step, so life n covers steps 1 + 10n to 10 + 10n.
    const TallyStep& first = tally->steps[1 + 10 * life];
    const TallyStep& last = tally->steps[10 + 10 * life];
    EXPECT_EQ(first.kind, kBlink);
    EXPECT_EQ(first.pause_ms, 150);
    EXPECT_EQ(last.kind, kExtraLife);
    EXPECT_EQ(last.lives, 4 + life);
  }
  EXPECT_EQ(tally->extra_lives, 3u);
  EXPECT_EQ(run.lives, 6u);
}

TEST(SoloTally, NonFiniteOrHugePointsStayBounded) {
  // NaN points add nothing to the score. Huge points, as in the second run, are limited by
  // kMaxExtraLivesPerTally, which bounds the step list, and the list still closes with its end
  // step.
  SoloRun nan_run = played_one({{"level_type", "battle"}, {"bronze_pts", "nan"}});
  nan_run.bronze = 1;
  const auto nan_tally = nan_run.tally();
  ASSERT_TRUE(nan_tally);
  EXPECT_EQ(nan_tally->score_after, 0);

  SoloRun huge = played_one({{"level_type", "boss"}, {"boss_pts", "1e300"}});
  huge.boss_due = 1;
  const auto tally = huge.tally();
  ASSERT_TRUE(tally);
  EXPECT_EQ(tally->extra_lives, kMaxExtraLivesPerTally);
  EXPECT_EQ(tally->steps.back().kind, kEnd);
}

TEST(SoloTally, NothingBeforeTheFirstLevel) {
  auto run = SoloRun::starting_at({level_of(1, {})}, 1);
  ASSERT_TRUE(run);
  EXPECT_FALSE(run->tally());
}

TEST(SoloRunStart, StartPositionsAndImpossibleStarts) {
  const std::vector<SpLevel> three = {level_of(1, {{"mission", "a"}}),
                                      level_of(2, {{"mission", "b"}}),
                                      level_of(3, {{"goto_level", "9"}})};
  struct Case {
    std::uint32_t start;
    bool ok;
    std::uint32_t next;
  };
  // The start counts from 1 while next is a list index, so start 2 gives next 1. A start of 0
  // means the first level. Start 3 is refused because it is a loop entry, and 4 because it is past
  // the end.
  const Case cases[] = {{0, true, 0}, {1, true, 0}, {2, true, 1}, {3, false, 0}, {4, false, 0}};
  for (const Case& c : cases) {
    const auto run = SoloRun::starting_at(three, c.start);
    EXPECT_EQ(run.has_value(), c.ok) << c.start;
    if (run) {
      EXPECT_EQ(run->next, c.next) << c.start;
      EXPECT_EQ(run->start, c.start == 0 ? 1u : c.start);
    }
  }
}

TEST(SoloRunAdvance, LoopEntryRaisesTheOtherLevelsAndGoesBack) {
  std::vector<SpLevel> levels = {
      level_of(1, {{"mission", "a"}, {"armor_scale", "0.8"}, {"gold_pts", "10"}}),
      level_of(2, {{"goto_level", "1"}, {"add_armor_scale", "0.5"}, {"add_gold_pts", "5"}})};
  auto run = SoloRun::starting_at(std::move(levels), 1);
  ASSERT_TRUE(run);
  ASSERT_NE(run->advance_level(), nullptr);
  // Reaches the loop entry, which is not played itself: it raises level 1 and sends the run back
  // there. Gold goes from 10 to 15; armor would be 0.8 + 0.5 = 1.3 but stops at 1.0.
  const SpLevel* again = run->advance_level();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->mission, "a");
  EXPECT_EQ(again->armor_scale, 1.0);
  EXPECT_EQ(again->gold_pts, 15);
  EXPECT_EQ(again->field("armor_scale"), "1");
  // The index already points past the level just returned, while played counts both visits to it.
  EXPECT_EQ(run->next, 1u);
  EXPECT_EQ(run->played, 2u);
  EXPECT_EQ(run->levels[1].add_armor_scale, 0.5);  // the loop entry itself is unchanged
  EXPECT_EQ(run->levels[1].armor_scale, 0);
}

TEST(SoloRunAdvance, BrokenLoopEntriesEndTheRunWithAnError) {
  const std::vector<std::vector<SpLevel>> broken = {
      // two loop entries sending the run to each other
      {level_of(1, {{"mission", "a"}}), level_of(2, {{"goto_level", "3"}}),
       level_of(3, {{"goto_level", "2"}})},
      // a loop entry that leads to a loop entry that points outside the list
      {level_of(1, {{"mission", "a"}}), level_of(2, {{"goto_level", "3"}}),
       level_of(3, {{"goto_level", "40"}})},
      // a loop entry onto itself
      {level_of(1, {{"mission", "a"}}), level_of(2, {{"goto_level", "2"}})},
  };
  for (const auto& levels : broken) {
    auto run = SoloRun::starting_at(levels, 1);
    ASSERT_TRUE(run);
    ASSERT_NE(run->advance_level(), nullptr);
    // Following loop entries must stop even when they never reach a playable level. The null
    // result is the same as at the plain end of the list, so error() is what tells the two apart.
    EXPECT_EQ(run->advance_level(), nullptr);
    EXPECT_FALSE(run->error().empty());
  }
  // The plain end of the list is no error.
  auto run = SoloRun::starting_at({level_of(1, {})}, 1);
  ASSERT_TRUE(run);
  ASSERT_NE(run->advance_level(), nullptr);
  EXPECT_EQ(run->advance_level(), nullptr);
  EXPECT_TRUE(run->error().empty());
}

TEST(SoloRunEnd, RecordsTheScoreAndEntersTheTable) {
  players::Players profiles;
  prefs::Prefs prefs;
  ASSERT_TRUE(profiles.create("Rook", prefs));
  hiscores::HiScores table;
  SoloRun run = played_one({});
  run.score = 9999999;
  run.bronze = 4;
  // One call records the best score in the profile, enters the score in the table, here at index
  // 0, and clears the run's lives and counters.
  const auto rank = run.end_run(profiles, table, "Rook");
  EXPECT_EQ(rank, std::optional<std::size_t>(0));
  EXPECT_EQ(table.rows().front().level, 1u);
  EXPECT_EQ(profiles.solo_best(profiles.last_selection()), std::optional<std::uint64_t>(9999999));
  EXPECT_EQ(run.lives, 0u);
  EXPECT_EQ(run.bronze, 0);
}

TEST(CampaignLevels, PlayOrderThroughLoopEntriesWithRepeatCounts) {
  const std::vector<SpLevel> levels = {
      level_of(1, {{"mission", "bv1_1"}, {"level_type", "battle"}}),
      level_of(2, {{"mission", "bv1_2"}, {"mission_briefing", "go"}}),
      level_of(3, {{"goto_level", "1"}, {"add_bronze_pts", "5"}})};
  // The limit counts played levels, so the loop entry gets no row. The last three numbers of a row
  // are its position in play, the level's number and how often that level has come up: position 3
  // is level 1 for the second time.
  const auto rows = campaign_levels(levels, 4);
  const std::vector<CampaignLevel> want = {{"bv1_1", "battle", "", 1, 1, 1},
                                           {"bv1_2", "", "go", 2, 2, 1},
                                           {"bv1_1", "battle", "", 3, 1, 2},
                                           {"bv1_2", "", "go", 4, 2, 2}};
  EXPECT_EQ(rows, want);
  EXPECT_EQ(levels[0].bronze_pts, 0);  // the caller's levels are not raised
  EXPECT_EQ(campaign_levels(levels, 0).size(), 0u);
  EXPECT_EQ(campaign_levels({levels[0]}, 5).size(), 1u);
}

}  // namespace
}  // namespace bv_shell::solo
