/*
 * Tests how campaign levels are read from RON text, flattened to fields and ordered into a
 * campaign. Most tests parse a short text through read() and compare the outcome with exact lists,
 * so both order and spelling matter. The last one loads the campaign file under the source
 * directory's assets, and therefore fails when that data changes in a way it checks.
 */
#include "bv_assets/data/defs/campaign.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/load.hpp"

namespace bv_assets::data::defs {
namespace {

using Fields = std::vector<Field>;

[[nodiscard]] tl::expected<SpLevels, std::string> read(std::string_view text) { return from_ron<SpLevels>(text); }

// Keeps the order of the records, so comparisons also check the sequence of levels.
std::vector<std::string> names(const std::vector<CampaignRecord>& levels) {
  std::vector<std::string> out;
  for (const auto& l : levels) out.push_back(l.name);
  return out;
}

TEST(SpLevelsRead, GroupAndLevelsAreRequired) {
  const auto empty = read(R"((group: "SPLevels", levels: []))");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->levels.empty());
  EXPECT_TRUE(empty->campaign().empty());
  // Each text breaks one rule: no group, no levels, an unknown key, and a key given twice.
  for (const char* text : {"(levels: [])", R"((group: "SPLevels"))",
                           R"((group: "a", levels: [], other: 1))",
                           R"((group: "a", group: "b", levels: []))"}) {
    EXPECT_FALSE(read(text)) << text;
  }
}

TEST(SpLevelsRead, LevelKeysAreExactAndNumbersBare) {
  const auto bare = read(R"((group: "g", levels: [()]))");
  ASSERT_TRUE(bare) << bare.error();
  // An empty level is valid and equals a default one; fields left unset produce no entries.
  EXPECT_EQ(bare->levels[0], SpLevel{});
  EXPECT_TRUE(data::to_fields(bare->levels[0]).empty());

  // Keys are case-sensitive, so "Mission" is refused although "mission" is a known key.
  EXPECT_FALSE(read(R"((group: "g", levels: [(Mission: "bv1_1")]))"));
  EXPECT_FALSE(read(R"((group: "g", levels: [(name: "a", name: "b")]))"));
  const auto quoted = read(R"((group: "g", levels: [(end_bots: "6")]))");
  ASSERT_FALSE(quoted);
  EXPECT_NE(quoted.error().find("not a number: \"6\""), std::string::npos) << quoted.error();
}

TEST(SpLevelFields, TypedFieldsInDeclarationOrderThenExtraUnmerged) {
  const auto file = read(R"((group: "g", levels: [(
    mission: "bv1_1",
    extra: [("mission", "other")],
    level_type: "Boss",
    damage_scale: 0.40,
  )]))");
  ASSERT_TRUE(file) << file.error();
  // The text gives mission before damage_scale, yet the result follows the order of declaration.
  // 0.40 keeps its trailing zero, and the extra "mission" stays a second entry instead of
  // replacing the first.
  EXPECT_EQ(data::to_fields(file->levels[0]), (Fields{{"damage_scale", "", "0.40"},
                                                      {"level_type", "", "Boss"},
                                                      {"mission", "", "bv1_1"},
                                                      {"mission", "", "other"}}));
}

TEST(SpLevelsCampaign, FollowsTheNumberingUntilTheFirstGap) {
  auto file = read(R"((group: "g", levels: [
    (name: "SPLevel1", mission: "a"),
    (name: "SPLevel2", mission: "b"),
    (name: "SPLevel4", mission: "d"),
    (name: "Bonus", mission: "x"),
  ]))");
  ASSERT_TRUE(file) << file.error();
  // With no level 3, the walk stops after 2 and does not reach SPLevel4; "Bonus" is not part of
  // the numbering.
  EXPECT_EQ(names(file->campaign()), (std::vector<std::string>{"SPLevel1", "SPLevel2"}));
  SpLevel third;
  // Lower case and added at the end of the list: levels are found by name regardless of case or
  // position, and filling the gap also brings SPLevel4 in.
  third.name = "splevel3";
  file->levels.push_back(third);
  EXPECT_EQ(names(file->campaign()),
            (std::vector<std::string>{"SPLevel1", "SPLevel2", "splevel3", "SPLevel4"}));
}

TEST(SpLevelsCampaign, LevelsInheritAlongTheirParentChain) {
  const auto file = read(R"((group: "g", levels: [
    (name: "SPLevel1", damage_scale: 0.4, armor_scale: 0.2, mission: "a", extra: [("Custom", "1")]),
    (name: "SPLevel2", parent: "splevel1", armor_scale: 0.3, mission: "b"),
    (name: "SPLevel3", parent: "SPLevel2", damage_scale: 0.5),
    (name: "Loop", parent: "Loop", gold: 1),
  ]))");
  ASSERT_TRUE(file) << file.error();
  const auto campaign = file->campaign();
  ASSERT_EQ(campaign.size(), 3u);
  // Level 3 inherits from 2 and 2 from 1, and the nearest value wins: damage_scale is 0.5 rather
  // than 0.4, armor_scale 0.3 rather than 0.2. Entries stand where their winning level put them,
  // the farthest ancestor first, and the extra key "Custom" comes out in lower case.
  EXPECT_EQ(campaign[2].fields, (Pairs{{"custom", "1"},
                                      {"armor_scale", "0.3"},
                                      {"mission", "b"},
                                      {"damage_scale", "0.5"}}));
  // A level that names itself as its parent ends after the depth limit.
  EXPECT_EQ(file->level_fields(file->levels[3]), (Pairs{{"gold", "1"}}));
}

TEST(ShippedCampaign, HasTwentyLevelsAndTheLoopSteps) {
  const auto file = load<SpLevels>(campaign_path(BV_SOURCE_DIR "/assets"));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->group, "SPLevels");
  ASSERT_EQ(file->levels.size(), 20u);
  const auto campaign = file->campaign();
  // Equal to the number of levels in the file, so the numbering has no gap and no level is left
  // out.
  ASSERT_EQ(campaign.size(), 20u);

  const SpLevel* step = file->find("SPLevel6");
  ASSERT_TRUE(step);
  std::vector<std::string> keys, values;
  for (const Field& f : data::to_fields(*step)) {
    EXPECT_TRUE(f.index.empty());
    keys.push_back(f.name);
    values.push_back(f.value);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"goto_level", "add_damage_scale", "add_armor_scale",
                                            "add_fire_scale", "add_bronze_pts", "add_silver_pts",
                                            "add_gold_pts", "add_boss_pts", "add_brain_pts"}));
  // Values written as 0 are still listed, unlike fields that are not set.
  EXPECT_EQ(values, (std::vector<std::string>{"7", "0.1", "0.1", "0.1", "0", "0", "0", "3000", "0"}));

  // Every played level has its own briefing; the first level sets the values the file promises.
  for (const SpLevel& level : file->levels) {
    // Levels with a goto_level are steps that jump elsewhere, so they are exempt from the briefing
    // check.
    if (!level.goto_level) {
      EXPECT_TRUE(level.mission_briefing.has_value()) << level.name;
    }
  }
  const SpLevel& first = file->levels.front();
  EXPECT_EQ(first.mission, "bv1_1");
  EXPECT_EQ(first.quick_shot_time->text(), "2500");
  // The nineteenth level plays the first mission again, inherited from the first level.
  const auto& nineteenth = campaign[18].fields;
  // Searches for key and value as one pair, so a different mission would not satisfy it.
  EXPECT_NE(std::find(nineteenth.begin(), nineteenth.end(), std::pair<std::string, std::string>{"mission", "bv1_1"}),
            nineteenth.end());
}

}  // namespace
}  // namespace bv_assets::data::defs
