/*
 * Checks how the mission records translate between loose key and value fields and typed members,
 * and what the parser says about a key it does not know. Fields go in through from_fields, which
 * fills the typed members and puts what does not fit into `extra`, and come out through to_fields
 * in the order the record declares them. The name and parent travel apart from the fields, as
 * arguments of their own. The parser test pins the same declared order from the other side, in the
 * list of keys inside its error text.
 */
#include <gtest/gtest.h>

#include "bv_assets/data/mission.hpp"

namespace bm = bv_assets::data::mission;
using bv_assets::data::Field;

namespace {

// Keeps the order and any repeats, so a comparison with its result checks the order of the fields
// as well as their presence.
std::vector<std::string> keys_of(const std::vector<Field>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.key());
  return out;
}

}  // namespace

// Feeds nine fields out of order, one of them as "Terrain_File", and expects them back under the
// declared spelling and in declared order. The order of the input leaves no trace.
TEST(TerrainRecord, LegacyFieldsInDeclarationOrder) {
  // The terrain of a built-in map, given in a scrambled order and with letter-case variants.
  const std::vector<Field> in = {
      {"block_shift", "", "7"},       {"Terrain_File", "", "missions/bv1_5.ter"},
      {"tile", "", "0"},              {"square_size", "", "8"},
      {"macro_texture", "", "missions/bv1_5_macro.png"},
      {"detail_texture", "", "terrain/detail/detail1.png"},
      {"scale", "", "1 1 1"},         {"rotation", "", "1 0 0 0"},
      {"position", "", "-1024 -1024 0"}};
  const auto t = bv_assets::data::from_fields<bm::Terrain>("Terrain", std::nullopt, in);
  const auto out = bv_assets::data::to_fields(t);
  EXPECT_EQ(keys_of(out),
            (std::vector<std::string>{"position", "rotation", "scale", "terrain_file",
                                      "detail_texture", "macro_texture", "square_size", "tile",
                                      "block_shift"}));
  EXPECT_EQ(out[0].value, "-1024 -1024 0");
  // Position, rotation and scale take places 0 to 2, so the terrain file is at 3.
  EXPECT_EQ(out[3].value, "missions/bv1_5.ter");
  EXPECT_TRUE(t.extra.empty());
}

// Three ways to miss a typed member. "terrainFile" lacks the underscore, and only letter case is
// forgiven. "tile" carries the index 1 although it is no list, so its key becomes "tile1". "+8" is
// not accepted as a number.
TEST(TerrainRecord, UnmatchedAndRefusedFieldsGoToExtra) {
  const std::vector<Field> in = {{"terrainFile", "", "a.ter"},
                                 {"tile", "1", "0"},
                                 {"square_size", "", "8"},
                                 {"square_size", "", "+8"}};
  const auto t = bv_assets::data::from_fields<bm::Terrain>("Terrain", std::nullopt, in);
  EXPECT_FALSE(t.terrain_file.has_value());
  EXPECT_FALSE(t.tile.has_value());
  // The valid "8" came first, but the refused "+8" after it clears the member again. Only the
  // later value is kept, in `extra`.
  EXPECT_FALSE(t.square_size.has_value());
  EXPECT_EQ(t.extra, (bv_assets::data::Pairs{{"terrainFile", "a.ter"}, {"tile1", "0"},
                                             {"square_size", "+8"}}));
}

// Each text gives one object a key it does not have. The list in the error must name the keys in
// order, so adding, renaming or moving a member of these records means changing the text here too.
TEST(MissionRecords, UnknownKeyListsRecordKeysInOrder) {
  struct Case {
    const char* text;
    const char* keys;
  };
  const Case cases[] = {
      {"(objects: [Terrain(foo: 1)])",
       "`name`, `parent`, `position`, `rotation`, `scale`, `terrain_file`, `detail_texture`, "
       "`macro_texture`, `square_size`, `tile`, `block_shift`, `locked`, `extra`"},
      {"(objects: [SpawnPoint(foo: 1)])",
       "`name`, `parent`, `position`, `rotation`, `scale`, `def`, `radius`, `sphere_weight`, "
       "`indoor_weight`, `outdoor_weight`, `lock_count`, `homing_count`, `locked`, `extra`"},
      {"(objects: [Info(foo: 1)])",
       "`name`, `parent`, `display_name`, `desc0`, `desc1`, `desc2`, `gravity`, `extra`"},
      {"(objects: [MissionArea(foo: 1)])",
       "`name`, `parent`, `area`, `flight_ceiling`, `flight_ceiling_range`, `floor`, `locked`, "
       "`extra`"},
      {"(objects: [Group(foo: 1)])", "`name`, `music_track`, `extra`, `children`"},
  };
  for (const auto& c : cases) {
    const auto m = bm::parse(c.text);
    ASSERT_FALSE(m.has_value()) << c.text;
    // Searches for the list inside the message, which leaves the wording around it free.
    EXPECT_NE(m.error().find(c.keys), std::string::npos) << m.error();
  }
}

// The inputs are already in declared order with the declared spelling, because the comparison with
// the output is exact. Fields left out of the input, such as `desc1`, must not appear in the
// output.
TEST(MissionRecords, SpawnPointAndAreaConvertBothWays) {
  const std::vector<Field> sp_in = {{"position", "", "-36 -80 100"}, {"rotation", "", "0 0 1 180"},
                                    {"scale", "", "1 1 1"},          {"def", "", "SpawnSphereMarker"},
                                    {"radius", "", "1"},             {"sphere_weight", "", "100"},
                                    {"indoor_weight", "", "100"},    {"outdoor_weight", "", "100"},
                                    {"lock_count", "", "0"},         {"homing_count", "", "0"},
                                    {"locked", "", "false"}};
  const auto sp = bv_assets::data::from_fields<bm::SpawnPoint>("", std::nullopt, sp_in);
  EXPECT_TRUE(sp.extra.empty());
  EXPECT_EQ(bv_assets::data::to_fields(sp), sp_in);

  const std::vector<Field> area_in = {{"area", "", "-128 -128 256 256"},
                                      {"flight_ceiling", "", "200"},
                                      {"flight_ceiling_range", "", "0"},
                                      {"floor", "", "95"},
                                      {"locked", "", "false"}};
  const auto area = bv_assets::data::from_fields<bm::MissionArea>("MissionArea", std::nullopt, area_in);
  EXPECT_TRUE(area.extra.empty());
  EXPECT_EQ(bv_assets::data::to_fields(area), area_in);

  const std::vector<Field> info_in = {{"display_name", "", "Lunar Lobe"},
                                      {"desc0", "", ""},
                                      {"gravity", "", "0.45"}};
  const auto info = bv_assets::data::from_fields<bm::Info>("MissionInfo", std::nullopt, info_in);
  // An empty text counts as set. If it were read as unset, the field would vanish on the way back
  // and the comparison below would fail.
  EXPECT_EQ(info.desc0, std::optional<std::string>(""));
  EXPECT_EQ(bv_assets::data::to_fields(info), info_in);
}
