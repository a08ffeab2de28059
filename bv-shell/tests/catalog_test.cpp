/*
 * Tests how the map list is put together and what is derived from it. Catalog text is parsed into
 * CatalogFile values, and build merges these in order with the missions actually found, giving the
 * rows a player would see. Further tests cover the world number read from a mission id, the random
 * quick-play choice with its caller-held state, and the unlock rule that combines a saved score
 * with a preference. Most inputs are made by the small helpers at the top, so a case shows only
 * the fields it is about.
 */
#include "bv_shell/catalog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace bv_shell::catalog {
namespace {

std::vector<std::string> ids(const std::vector<MissionInfo>& rows) {
  std::vector<std::string> out;
  for (const MissionInfo& row : rows) out.push_back(row.id);
  return out;
}

MissionMeta meta(std::string id, std::string name = "", std::string music = "") {
  return MissionMeta{std::move(id), std::move(name), std::move(music), std::nullopt};
}

// A parse error is recorded without ending the test: the caller goes on with an empty catalog, so
// later failures in the same test may only be a consequence.
CatalogFile parsed(std::string_view text) {
  auto file = CatalogFile::parse(text);
  EXPECT_TRUE(file) << file.error();
  return file ? *file : CatalogFile{};
}

// Reads the real catalog from the source tree, so editing that asset can break the test that uses
// it.
CatalogFile shipped() {
  std::ifstream in(BV_SOURCE_DIR "/assets/missions/catalog.ron", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return parsed(text.str());
}

TEST(CatalogParse, FieldsMayBeLeftOutOrWrappedAndUnknownOnesAreRefused) {
  const CatalogFile file = parsed(
      "// comment\n(missions: [(id: \"a\", world: Some(2), name: \"A\"), (id: \"b\", music: "
      "\"\")])");
  ASSERT_EQ(file.missions.size(), 2u);
  EXPECT_EQ(file.missions[0], (CatalogEntry{"a", 2, "A", std::nullopt}));
  // A field left out stays nullopt while music: "" is kept as an empty text. The difference
  // matters in build, where only an absent field falls back to the mission's own value.
  EXPECT_EQ(file.missions[1], (CatalogEntry{"b", std::nullopt, std::nullopt, ""}));
  EXPECT_TRUE(file.hidden.empty());
  EXPECT_TRUE(CatalogFile::parse("()"));

  // In turn: no id, an unknown field in an entry, an unknown field at the top, a world that is out
  // of range, and text that breaks off.
  for (const char* bad : {"(missions: [(world: 1)])", "(missions: [(id: \"a\", size: 3)])",
                          "(extra: [])", "(missions: [(id: \"a\", world: 300)])", "(missions: ["}) {
    const auto file_or = CatalogFile::parse(bad);
    EXPECT_FALSE(file_or) << bad;
  }
  // An empty id would become a nameless row of the map list (from the catalog fuzz corpus).
  const auto empty_id = CatalogFile::parse("(missions:[(id:\"a\"),\n (id:\"\")])");
  ASSERT_FALSE(empty_id);
  EXPECT_NE(empty_id.error().find("2:6"), std::string::npos) << empty_id.error();
  EXPECT_NE(empty_id.error().find("`id` is empty"), std::string::npos) << empty_id.error();
}

TEST(CatalogShipped, ListsTheMapsInOrderAndHidesTheSpecialMissions) {
  const CatalogFile file = shipped();
  std::vector<std::string> want;
  // Gives bv1_1 to bv3_5, fifteen ids in playing order, before the three extra ones are added.
  for (int w = 1; w <= 3; ++w) {
    for (int l = 1; l <= 5; ++l) want.push_back("bv" + std::to_string(w) + "_" + std::to_string(l));
  }
  want.insert(want.end(), {"bv4_1", "bv4_2", "poweruptest"});
  std::vector<std::string> got;
  for (const CatalogEntry& e : file.missions) {
    got.push_back(e.id);
    EXPECT_FALSE(e.name);
    EXPECT_FALSE(e.music);
    // poweruptest has no world in its id, so calling value() on world_of_id would throw for it;
    // the conditional keeps it out.
    EXPECT_EQ(e.world, e.id == "poweruptest" ? 0 : world_of_id(e.id).value()) << e.id;
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(file.hidden,
            (std::vector<std::string>{"greenbrain", "bluebrain", "redbrain", "target"}));
}

TEST(CatalogBuild, WithoutCatalogsMissionsSortByWorldThenId) {
  const auto rows = build({}, {meta("zed"), meta("bv2_1"), meta("bv1_2"), meta("BV1_10"),
                               meta("arena"), meta("bv4_1")});
  // Ids compare as text without regard to case, so BV1_10 comes before bv1_2 because "1" sorts
  // below "2". World 0, meaning none was found, goes after the numbered worlds.
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"BV1_10", "bv1_2", "bv2_1", "bv4_1", "arena",
                                                 "zed"}));
  EXPECT_EQ(rows[0].world, 1);
  EXPECT_EQ(rows[4].world, 0);
}

TEST(CatalogBuild, ModCatalogRenamesAndPlacesItsMaps) {
  const CatalogFile base =
      parsed("(missions: [(id: \"bv1_1\", world: 1, music: \"Forest\"), (id: \"bv2_1\")], "
             "hidden: [\"target\"])");
  const CatalogFile mod = parsed(
      "(missions: [(id: \"BV1_1\", name: \"Home\"), (id: \"arena\", world: 2), (id: \"target\"),"
      " (id: \"gone\")])");
  const std::vector<MissionMeta> metas = {meta("bv1_1", "First"), meta("bv2_1"), meta("arena"),
                                          meta("target"), meta("bv1_9")};
  const auto rows = build({base, mod}, metas);
  // Listed maps come first in catalog order and the unlisted bv1_9 follows. target stays hidden
  // although the mod lists it, and gone yields no row because no such mission exists.
  EXPECT_EQ(ids(rows), (std::vector<std::string>{"bv1_1", "bv2_1", "arena", "bv1_9"}));
  // Catalogs merge field by field: the mod supplies the name, and the music it leaves out still
  // comes from the base. BV1_1 and bv1_1 are the same map.
  EXPECT_EQ(rows[0], (MissionInfo{"bv1_1", "Home", "Forest", 1}));
  EXPECT_EQ(rows[2].world, 2);

  // Without the mod's entry the new map sorts among the others by world 2 and id.
  const auto plain = build({base}, {meta("bv1_1"), meta("bv2_1"), meta("arena"), meta("bv1_9"),
                                    meta("bv3_1")});
  // The two listed maps lead; the rest follow by world, bv1_9 in 1, bv3_1 in 3 and arena last with
  // 0.
  EXPECT_EQ(ids(plain), (std::vector<std::string>{"bv1_1", "bv2_1", "bv1_9", "bv3_1", "arena"}));
}

TEST(CatalogBuild, NamesAndMusicFallBack) {
  const CatalogFile file = parsed("(missions: [(id: \"silent\", music: \"\")])");
  const auto rows = build({file}, {meta("silent", "  Big   Hill ", "Storm"), meta("quiet", ""),
                                   meta("tune", "\tTune\n", "Waves")});
  ASSERT_EQ(rows.size(), 3u);
  // The catalog's empty music wins over "Storm", so a catalog can silence a map. Names are trimmed
  // and inner runs of spaces become one.
  EXPECT_EQ(rows[0], (MissionInfo{"silent", "Big Hill", "", 0}));
  // With nothing given, the id serves as the name and the music is "Lush".
  EXPECT_EQ(rows[1], (MissionInfo{"quiet", "quiet", "Lush", 0}));
  EXPECT_EQ(rows[2], (MissionInfo{"tune", "Tune", "Waves", 0}));

  MissionMeta own_world = meta("bv1_1");
  own_world.world = 3;
  // A world stated by the mission itself beats the 1 that its id would give.
  EXPECT_EQ(build({}, {own_world})[0].world, 3);
}

// Only worlds 1 to 4 count, and the text after the underscore must be a number to its end. A plus
// sign or a leading zero in the world is accepted, and 256 is refused instead of being cut to
// eight bits.
TEST(CatalogWorldOfId, OnlyTheBvForm) {
  const std::pair<const char*, std::optional<std::uint8_t>> cases[] = {
      {"bv2_3", 2},  {"BV4_10", 4},   {"bv+1_1", 1},      {"bv1_", std::nullopt},
      {"bv5_1", {}}, {"bv0_1", {}},   {"bv1_2a", {}},     {"poweruptest", {}},
      {"bv_1", {}},  {"bv256_1", {}}, {"bv-1_1", {}},     {"bv01_1", 1},
  };
  for (const auto& [id, world] : cases) EXPECT_EQ(world_of_id(id), world) << id;
}

TEST(CatalogQuickPlay, DrawsFromWorldsOneToThree) {
  std::vector<MissionInfo> none = {{"moon", "Moon", "", 4}, {"special", "S", "", 0}};
  std::uint32_t state = 1;
  EXPECT_EQ(pick_quick_play_mission(none, state), nullptr);
  // With no map to choose from, no random number is used up.
  EXPECT_EQ(state, 1u);

  std::vector<MissionInfo> maps = {{"a", "A", "", 1}, {"moon", "Moon", "", 4},
                                   {"b", "B", "", 2}, {"c", "C", "", 3}};
  const MissionInfo* pick = pick_quick_play_mission(maps, state);
  // One draw multiplies the state by 16807. The moon map in world 4 is no candidate, so index 2 of
  // a, b, c is the third map.
  EXPECT_EQ(state, 16807u);
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->id, "c");  // (123443331 >> 16) mod 3 = 2

  // A zero state would never move; it is taken as 1.
  std::uint32_t zero = 0;
  pick_quick_play_mission(maps, zero);
  EXPECT_EQ(zero, 16807u);
  pick_quick_play_mission(maps, zero);
  // 16807 times 16807, which shows that the second draw continues from the stored state.
  EXPECT_EQ(zero, 282475249u);
}

TEST(CatalogBabyBoss, UnlockedByDefaultOrByABestScoreAbove500000) {
  players::Players players;
  prefs::Prefs prefs;
  EXPECT_TRUE(baby_boss_available(players, prefs));
  prefs.set("player.unlock_baby_boss", "0");
  EXPECT_FALSE(baby_boss_available(players, prefs));
  ASSERT_TRUE(players.create("Rook", prefs));
  // The limit itself does not qualify, only a score above it. The lower score has to come first
  // because the best one is kept, and once it qualifies it overrides the switch that is still "0".
  for (const auto& [score, want] : {std::pair{500000.0, false}, std::pair{500001.0, true}}) {
    players.record_solo_score(score);
    EXPECT_EQ(baby_boss_available(players, prefs), want) << score;
  }
}

// Without a qualifying score the switch decides: on when absent, otherwise "true" in any
// letter case (trimmed) or a number other than 0; an empty text, words and 0 are off.
TEST(CatalogBabyBoss, TheSwitchIsReadAsAFlagThatIsOnWhenAbsent) {
  using vars::VarValue;
  // Has no player and hence no score, which leaves the decision to the switch alone.
  const players::Players players;
  struct Case {
    std::optional<VarValue> stored;
    bool available;
  };
  const Case cases[] = {
      {std::nullopt, true},          {VarValue::Str(""), false},     {VarValue::Str("0"), false},
      {VarValue::Str("1"), true},    {VarValue::Str(" TRUE "), true}, {VarValue::Str("2"), true},
      {VarValue::Str("0.5"), true},  {VarValue::Str("-1"), true},    {VarValue::Str("yes"), false},
      {VarValue::Str("false"), false}, {VarValue::Int(0), false},    {VarValue::Float(0.25f), true},
  };
  for (const Case& c : cases) {
    prefs::Prefs prefs;
    // declare takes the typed value, so whole numbers and floats are tried as well as text.
    if (c.stored) prefs.declare("player.unlock_baby_boss", *c.stored);
    EXPECT_EQ(baby_boss_available(players, prefs), c.available) << (c.stored ? c.stored->as_string() : "(absent)");
  }
}

}  // namespace
}  // namespace bv_shell::catalog
