// Boost pads, the volcano and the ball: numbered slots, the shipped data/map_objects.ron and
// inheritance of the built-in records at run time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/defset.hpp"
#include "bv_assets/data/defs/map_objects.hpp"

namespace bv_assets::data::defs {
namespace {

namespace fs = std::filesystem;

// The macro has to be a string literal, since it is joined with "/assets" at compile time. The
// tests below thus read the asset folder of the source tree, wherever they are started from.
const fs::path kRoot = BV_SOURCE_DIR "/assets";

// The key list of the unknown-key error of reading `ron`.
std::vector<std::string> unknown_key_list(std::string_view ron) {
  const auto read = from_ron<std::vector<Def>>(ron);
  std::vector<std::string> keys;
  // A text that parses, or an error without the phrase below, gives an empty list. The size checks
  // of the callers then fail, so such a case can't pass unnoticed.
  if (read) return keys;
  const std::string& error = read.error();
  const auto at = error.find("expected one of ");
  if (at == std::string::npos) return keys;
  std::string_view rest(error);
  // Drops the part before the phrase, so that a key quoted earlier in the message is not taken for
  // a member of the list.
  rest.remove_prefix(at);
  // Each round takes the text between two backticks and then cuts the rest behind the closing one.
  // For `name`, `parent` the first round stores name and leaves the comma and `parent` for the
  // second.
  for (auto open = rest.find('`'); open != std::string_view::npos; open = rest.find('`')) {
    const auto close = rest.find('`', open + 1);
    keys.emplace_back(rest.substr(open + 1, close - open - 1));
    rest.remove_prefix(close + 1);
  }
  return keys;
}

std::vector<std::string> names_of(const std::vector<Field>& fields) {
  std::vector<std::string> out;
  for (const Field& f : fields) out.push_back(f.key());
  return out;
}

TEST(MapObjectRecords, UnknownKeyListsHaveTheirLengthsAndOrder) {
  // The numbered keys end at 4 for BoostDef and at 5 for VolcanoDef, so one number higher is an
  // unknown key and brings out the full list. The checked positions fix where the slots begin and
  // end: 8 to 19 for the boost are twelve keys, 11 to 30 for the volcano are twenty.
  const auto boost = unknown_key_list("[BoostDef(state_name5: \"x\")]");
  ASSERT_EQ(boost.size(), 22u);
  EXPECT_EQ(boost[8], "state_name1");
  EXPECT_EQ(boost[19], "min_duration4");
  EXPECT_EQ(boost[20], "sound");
  const auto volcano = unknown_key_list("[VolcanoDef(zone_name6: \"x\")]");
  ASSERT_EQ(volcano.size(), 34u);
  EXPECT_EQ(volcano[11], "zone_name1");
  EXPECT_EQ(volcano[30], "zone_radius5");
  EXPECT_EQ(volcano[33], "extra");
  const auto flag = unknown_key_list("[FlagDef(practice: 1)]");
  ASSERT_EQ(flag.size(), 21u);
  EXPECT_EQ(flag[17], "collision_interval_ms");
  EXPECT_EQ(flag[19], "no_pickup");
}

TEST(MapObjectRecords, NumberedSlotsMatchOnlyTheirWholeKey) {
  // Velocity3 and STATE_NAME2 match their slots in any case. The other four do not: velocity5 is
  // beyond the last slot, max_duration2 is no key of the record, state_name has its number in the
  // separate index, and velocity1 holds a text that is no number.
  const std::vector<Field> pad_fields{
      {"Velocity3", "", "30"},     {"velocity5", "", "12"},  {"max_duration2", "", "900"},
      {"state_name", "1", "up"},   {"velocity1", "", "fast"}, {"STATE_NAME2", "", "Left"},
  };
  const auto pad = data::from_fields<BoostDef>("Pad", std::nullopt, pad_fields);
  EXPECT_EQ(pad.velocity3->text(), "30");
  EXPECT_EQ(pad.state_name2, "Left");
  EXPECT_FALSE(pad.state_name1);
  EXPECT_FALSE(pad.velocity1);
  // What matches no slot goes to extra in input order, with name and index joined. So
  // "state_name1" may stand in extra while the slot of that name is empty.
  EXPECT_EQ(pad.extra, (Pairs{{"velocity5", "12"}, {"max_duration2", "900"},
                              {"state_name1", "up"}, {"velocity1", "fast"}}));
  // The typed slots come first in the record's order, so state_name2 stands before velocity3
  // although the input has them the other way round. The extra pairs follow.
  EXPECT_EQ(names_of(data::to_fields(pad)),
            (std::vector<std::string>{"state_name2", "velocity3", "velocity5", "max_duration2",
                                      "state_name1", "velocity1"}));

  // The same rules for the volcano: zone_radius6 has no slot, zone_name carries its number as an
  // index, and "x" is no number for zone_weight4.
  const std::vector<Field> volcano_fields{
      {"Zone_Radius5", "", "20"}, {"zone_radius6", "", "30"}, {"zone_name", "3", "t3"},
      {"zone_weight2", "", "1.5"}, {"zone_weight4", "", "x"},
  };
  const auto volcano = data::from_fields<VolcanoDef>("V", std::nullopt, volcano_fields);
  EXPECT_EQ(volcano.zone_radius5->text(), "20");
  EXPECT_EQ(volcano.zone_weight2->text(), "1.5");
  EXPECT_FALSE(volcano.zone_name3);
  EXPECT_FALSE(volcano.zone_weight4);
  EXPECT_EQ(volcano.extra,
            (Pairs{{"zone_radius6", "30"}, {"zone_name3", "t3"}, {"zone_weight4", "x"}}));
}

TEST(MapObjectRecords, RonRefusesWhatIsNoFieldAndKeepsWhatIs) {
  // RON text is stricter than loose fields, which would have kept these in extra. Refused are keys
  // the record does not have, a key given twice, and a quoted string where a number belongs.
  for (const char* text : {"[BoostDef(state_name5: \"x\")]", "[BoostDef(max_duration1: 5)]",
                           "[VolcanoDef(zone_name1: \"a\", zone_name1: \"a\")]",
                           "[FlagDef(practice: \"1\")]", "[BoostDef(velocity1: \"24.5\")]"}) {
    EXPECT_FALSE(from_ron<std::vector<Def>>(text)) << text;
  }
  const auto read = from_ron<std::vector<Def>>(
      R"([VolcanoDef(zone_name3: "t3"), BoostDef(name: "P", velocity1: 24.50, extra: [("velocity5", "3")])])");
  ASSERT_TRUE(read) << read.error();
  const auto text = to_ron("", *read);
  ASSERT_TRUE(text) << text.error();
  // Numbers keep the text they were read with, so 24.50 is written with its last zero. Keys
  // without a value are left out, which is why the volcano has a single line.
  EXPECT_EQ(*text, R"(#![enable(implicit_some)]
#![enable(unwrap_variant_newtypes)]
[
  VolcanoDef(
    zone_name3: "t3",
  ),
  BoostDef(
    name: "P",
    velocity1: 24.50,
    extra: [
      ("velocity5", "3"),
    ],
  ),
]
)");
}

// --- shipped data/map_objects.ron ------------------------------------------------------------

class MapObjectsShipped : public ::testing::Test {
 protected:
  void SetUp() override {
    auto read = load_file(kRoot, "map_objects");
    ASSERT_TRUE(read) << read.error();
    // Each test gets its own freshly read list, so one test can't change what another sees.
    defs = std::move(*read);
  }
  std::vector<Def> defs;
};

TEST_F(MapObjectsShipped, HoldsTheBoostsTheVolcanoAndTheBallInOrder) {
  std::vector<std::string> names;
  for (const Def& def : defs) names.push_back(std::string(def.class_name()) + ":" + def.name());
  // The order matters beyond this comparison: a parent is looked up when its child is declared, so
  // TestBoost has to stand before the pads that inherit from it.
  EXPECT_EQ(names, (std::vector<std::string>{"BoostDef:TestBoost", "BoostDef:Boost4",
                                             "BoostDef:Boost1", "BoostDef:TestJump",
                                             "VolcanoDef:VolcanoDB", "FlagDef:DefaultFlag"}));
  const auto& test_boost = std::get<BoostDef>(defs[0].value);
  // The 22 keys of the record less name, parent and extra leave 19, so here each of them has a
  // value. The volcano's 31 of 34 and the ball's 18 of 21 follow the same sum.
  EXPECT_EQ(data::to_fields(test_boost).size(), 19u);  // every field from category to sound
  for (const auto* v : {&test_boost.velocity1, &test_boost.velocity2, &test_boost.velocity3,
                        &test_boost.velocity4}) {
    EXPECT_EQ((*v)->text(), "24.5");
  }
  const auto& jump = std::get<BoostDef>(defs[3].value);
  ASSERT_TRUE(jump.state_name1);
  // A slot set to an empty string differs from a slot without a value: state_name1 is present and
  // empty, while min_duration1 was not given at all.
  EXPECT_EQ(*jump.state_name1, "");
  EXPECT_FALSE(jump.min_duration1);
  const auto& volcano = std::get<VolcanoDef>(defs[4].value);
  EXPECT_EQ(data::to_fields(volcano).size(), 31u);
  EXPECT_EQ(volcano.zone_name5, "target5");
  EXPECT_EQ(volcano.zone_radius5->text(), "15");
  const auto& ball = std::get<FlagDef>(defs[5].value);
  EXPECT_EQ(data::to_fields(ball).size(), 18u);
  EXPECT_EQ(ball.soft_collision_sound, "");
  EXPECT_EQ(ball.spring_correct_scale2->text(), "0.99");
  for (const Def& def : defs) {
    // Entries in extra would mean that the file uses a key the record does not model. A record
    // type without an extra member gives false and so fails the check too.
    const bool no_extra = std::visit(
        [](const auto& r) {
          if constexpr (requires { r.extra; }) return r.extra.empty();
          return false;
        },
        def.value);
    EXPECT_TRUE(no_extra) << def.name();
  }
}

TEST_F(MapObjectsShipped, DeclaredBuiltInsInheritFromTheirParents) {
  DefSet table;
  // Declares in file order, because declaring copies the pairs the parent has at that moment and
  // does not look for it again later.
  for (const Def& def : defs) ASSERT_TRUE(table.declare_def(def)) << def.name();

  // Boost1 takes TestBoost's shape, sound and states, with one state of its own count.
  const auto boost1 = table.get("boost1");
  ASSERT_TRUE(boost1);
  EXPECT_EQ(boost1->class_name, "BoostDef");
  EXPECT_EQ(boost1->get("shape"), "models/items/boostpad.dts");
  EXPECT_EQ(boost1->get("sound"), "ZoomSound");
  EXPECT_EQ(boost1->get("num_states"), "1");
  EXPECT_EQ(boost1->get("state_name1"), table.get("TestBoost")->get("state_name1"));

  // TestJump's empty state name is set in the record but absent at run time.
  EXPECT_FALSE(table.get("TestJump")->get("state_name1"));

  // A mission's own pad chains through Boost1 to TestBoost.
  const auto mission = from_ron<std::vector<Def>>(
      R"([BoostDef(name: "LeapBoost", parent: "Boost1", kind: "overridedir", velocity1: 40)])");
  ASSERT_TRUE(mission) << mission.error();
  // One lookup is enough for the whole chain. Boost1 already holds the pairs it took from
  // TestBoost, so LeapBoost copies both levels from it and then sets kind and velocity1 over them.
  ASSERT_TRUE(table.declare_def(mission->front()));
  const auto leap = table.get("LeapBoost");
  ASSERT_TRUE(leap);
  EXPECT_EQ(leap->get("shape"), "models/items/boostpad.dts");
  EXPECT_EQ(leap->get("kind"), "overridedir");
  EXPECT_EQ(leap->get("velocity1"), "40");
  // The nearer parent wins: this is the count that Boost1 set for itself.
  EXPECT_EQ(leap->get("num_states"), "1");
  EXPECT_EQ(leap->get("advance_delay_on_enter"), "200");

  // The practice ball of the test mission is DefaultFlag with a long wait and its marker.
  const auto ball = from_ron<std::vector<Def>>(
      R"([FlagDef(name: "PracticeBallData", parent: "DefaultFlag", unstuck_time: 3600000,
                  extra: [("practice", "1")])])");
  ASSERT_TRUE(ball) << ball.error();
  // Pairs from extra are declared like typed fields, so "practice" can be read from the table by
  // its key although FlagDef has no such member.
  ASSERT_TRUE(table.declare_def(ball->front()));
  const auto practice = table.get("PracticeBallData");
  ASSERT_TRUE(practice);
  EXPECT_EQ(practice->get("shape"), "models/items/scrumball.dts");
  // The value given by the child replaces the one copied from DefaultFlag, while bounce_terrain
  // below comes from the parent unchanged.
  EXPECT_EQ(practice->get("unstuck_time"), "3600000");
  EXPECT_EQ(practice->get("practice"), "1");
  EXPECT_EQ(practice->get("bounce_terrain"), "0.7");
  // DefaultFlag gives this sound as an empty string. The table drops empty values when declaring,
  // so neither the parent nor the child has the pair.
  EXPECT_FALSE(practice->get("soft_collision_sound"));
}

}  // namespace
}  // namespace bv_assets::data::defs
