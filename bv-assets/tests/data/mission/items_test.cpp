// The placed items (PowerUp, Boost, Volcano, Flag), props, the sky and the sun.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_assets/data/mission.hpp"

namespace bm = bv_assets::data::mission;
using bv_assets::data::Field;
using bv_assets::data::Pairs;
using bm::MissionObject;

namespace {

// Gives the joined keys in field order, so that a comparison also pins the order in which a record
// hands out its fields.
std::vector<std::string> keys_of(const std::vector<Field>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.key());
  return out;
}

// Wraps the objects in the smallest mission that reads, since `objects` is the one required key.
std::string objects_text(std::string_view objects) {
  return "(objects: [" + std::string(objects) + "])";
}

// The number of names in the unknown-key error of `objects`, or 0 when it reads.
std::size_t unknown_key_count(std::string_view objects) {
  const auto read = bm::parse(objects_text(objects));
  if (read) return 0;
  const auto at = read.error().find("expected one of ");
  // An error without this phrase, such as one about a duplicate key, counts as 0, just like a
  // successful read.
  if (at == std::string::npos) return 0;
  std::size_t ticks = 0;
  // Each listed name stands between two backticks, so 8 names give 16 ticks. Counting from the
  // phrase onwards leaves out a refused key quoted earlier in the message.
  for (std::size_t i = at; i < read.error().size(); ++i) ticks += read.error()[i] == '`';
  return ticks / 2;
}

// The counts pin the size of each record's key list, so adding or removing a key means changing
// the number here. Flag has one key fewer than Boost because it does not know light_boost.
TEST(PlacedItems, KeyListsAndRefusedKeys) {
  EXPECT_EQ(unknown_key_count("PowerUp(x: 1)"), 8u);
  EXPECT_EQ(unknown_key_count("Boost(x: 1)"), 8u);
  EXPECT_EQ(unknown_key_count("Volcano(x: 1)"), 8u);
  EXPECT_EQ(unknown_key_count("Flag(light_boost: 0)"), 7u);
  EXPECT_EQ(unknown_key_count("Prop(locked: \"false\")"), 9u);
  EXPECT_EQ(unknown_key_count("Sky(x: 1)"), 30u);
  EXPECT_EQ(unknown_key_count("Sun(x: 1)"), 10u);
  EXPECT_FALSE(bm::parse(objects_text("PowerUp(def: \"A\", def: \"A\")")));
  // The key is known here, but a quoted text is not taken for a number.
  EXPECT_FALSE(bm::parse(objects_text("Boost(light_boost: \"0\")")));
  // Class names in mission text must match in case, whereas from_fields below takes "boost" and
  // "VOLCANO".
  EXPECT_FALSE(bm::parse(objects_text("powerup(name: \"A\")")));
}

TEST(PlacedItems, PowerUpBoostAndVolcanoShareOneConversion) {
  // The scale has two numbers instead of three, so it cannot become a vector. The index turns the
  // second "def" into the key "def2", which is no typed field and must not overwrite "PT_Speedy".
  const std::vector<Field> fields{
      {"Position", "", "-50 -40 100"}, {"ROTATION", "", "1 0 0 0"}, {"scale", "", "1 1"},
      {"DEF", "", "PT_Speedy"},        {"def", "2", "Other"},        {"Light_Boost", "", "0"},
      {"dataBlock", "", "X"},
  };
  std::vector<MissionObject> objects;
  for (const char* cls : {"PowerUp", "boost", "VOLCANO"}) {
    objects.push_back(MissionObject::from_fields(cls, "Pad", std::nullopt, false, fields));
  }
  EXPECT_EQ(objects[0].class_name(), "PowerUp");
  EXPECT_EQ(objects[1].class_name(), "Boost");
  EXPECT_EQ(objects[2].class_name(), "Volcano");
  const auto want = objects[0].to_fields();
  // Typed fields come first, in the record's order and spelling, so "ROTATION" becomes "rotation".
  // The rest follows in input order with its own spelling.
  EXPECT_EQ(keys_of(want), (std::vector<std::string>{"position", "rotation", "def", "light_boost",
                                                     "scale", "def2", "dataBlock"}));
  EXPECT_EQ(want[2].value, "PT_Speedy");
  EXPECT_EQ(objects[1].to_fields(), want);
  EXPECT_EQ(objects[2].to_fields(), want);

  // The three classes are separate types, so their records are compared member by member. std::get
  // throws if the class name led to another type.
  const auto& pad = std::get<bm::PowerUp>(objects[0].value);
  const auto& boost = std::get<bm::Boost>(objects[1].value);
  EXPECT_EQ(pad.extra, boost.extra);
  EXPECT_EQ(pad.position, boost.position);
  EXPECT_FALSE(pad.scale);
}

TEST(PlacedItems, FlagKeepsLightBoostInExtraAndPropKeepsLocked) {
  // light_boost comes first in the input but last in the result, because pairs in extra follow the
  // typed fields.
  const std::vector<Field> flag_fields{
      {"light_boost", "", "0.5"}, {"def", "", "DefaultFlag"}, {"position", "", "1 2 3"}};
  const auto flag = MissionObject::from_fields("Flag", "Ball", std::nullopt, false, flag_fields);
  EXPECT_EQ(keys_of(flag.to_fields()),
            (std::vector<std::string>{"position", "def", "light_boost"}));

  // "SHAPE" fills shape, since case is ignored, but "shapeName" is a different key and stays in
  // extra. The text "true" is not accepted for tree_lighting, so the field stays unset and the
  // text is kept.
  const std::vector<Field> prop_fields{{"position", "", "1 2 3"},
                                       {"SHAPE", "", "models/props/moon/rubble.dts"},
                                       {"locked", "", "false"},
                                       {"shapeName", "", "x.dts"},
                                       {"tree_lighting", "", "true"}};
  const auto prop = bv_assets::data::from_fields<bm::Prop>("", std::nullopt, prop_fields);
  EXPECT_EQ(prop.shape, "models/props/moon/rubble.dts");
  EXPECT_FALSE(prop.tree_lighting);
  EXPECT_EQ(prop.extra,
            (Pairs{{"locked", "false"}, {"shapeName", "x.dts"}, {"tree_lighting", "true"}}));
  // The empty name produces no line, so the expected text begins with position. Pairs in extra are
  // written as quoted texts, which keeps even "false" and "true" as they were.
  const auto text = bv_assets::data::to_ron("", bm::Mission{{}, {MissionObject{prop}}, {}});
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->find(R"(    Prop(
      position: (1, 2, 3),
      shape: "models/props/moon/rubble.dts",
      extra: [
        ("locked", "false"),
        ("shapeName", "x.dts"),
        ("tree_lighting", "true"),
      ],
    ),)"),
            std::string::npos)
      << *text;
}

TEST(SkyAndSun, RoundTripsKeepTheNumberTexts) {
  const std::string objects = R"(Sky(
  name: "Sky",
  sky_solid_color: (0.547000, 0.641000, 0.789000, 0.000000),
  fog_volume3: (40, 1, 101.5),
  fog_volume_color1: (128.000000, 128.000000, 128.000000, 0.000000),
  cloud_height_per0: 0,
  cloud_speed1: 0.0001,
  sky_sprites: "sky/moon_earth.png 20 14 5; sky/moon_sun.png 225 15 4",
), Sun(
  direction: (0.57735, 0.57735, -0.57735),
  color: (0.988000, 0.985000, 0.980000, 1.000000),
  locked: "true",
))";
  const auto read = bm::parse(objects_text(objects));
  ASSERT_TRUE(read) << read.error();
  const auto text = bv_assets::data::to_ron("", *read);
  ASSERT_TRUE(text) << text.error();
  const auto again = bm::parse(*text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *read);
  // Searching the written text shows a change such as 128.000000 to 128, whatever the comparison
  // of the objects looks at.
  for (const char* kept : {"(128.000000, 128.000000, 128.000000, 0.000000)",
                           "(0.57735, 0.57735, -0.57735)", "cloud_speed1: 0.0001,",
                           "(0.988000, 0.985000, 0.980000, 1.000000)"}) {
    EXPECT_NE(text->find(kept), std::string::npos) << kept;
  }
  EXPECT_EQ(text->find("name: \"\""), std::string::npos);  // the sun has no name

  const auto sky_fields = read->objects[0].to_fields();
  // The name is not among the fields; it is held by the object itself.
  EXPECT_EQ(keys_of(sky_fields),
            (std::vector<std::string>{"sky_solid_color", "fog_volume3", "fog_volume_color1",
                                      "cloud_height_per0", "cloud_speed1", "sky_sprites"}));
  // The tuple from the mission text becomes one value joined by single blanks, with each number's
  // text unchanged.
  EXPECT_EQ(sky_fields[2].value, "128.000000 128.000000 128.000000 0.000000");
  const auto sun_fields = read->objects[1].to_fields();
  EXPECT_EQ(sun_fields[0].value, "0.57735 0.57735 -0.57735");
}

TEST(SkyAndSun, LegacyFieldsFollowTheRecordPattern) {
  // A field with an index goes to extra even if its joined key names a typed field:
  // ("cloud_height_per", "1") leaves cloud_height_per1 unset, while the name "CLOUD_HEIGHT_PER0"
  // without an index is matched.
  const std::vector<Field> sky_fields{{"CLOUD_HEIGHT_PER0", "", "0"},
                                      {"cloud_height_per", "1", "0"},
                                      {"fog_volume2", "", "1500 103 104"},
                                      {"fog_volume2", "", "1500 103"},
                                      {"fog_distance", "", "+300"},
                                      {"material_list", "", "sky/moon.dml"}};
  const auto sky = bv_assets::data::from_fields<bm::Sky>("Sky", std::nullopt, sky_fields);
  EXPECT_EQ(sky.cloud_height_per0->text(), "0");
  EXPECT_FALSE(sky.cloud_height_per1);
  // The first value, "1500 103 104", was good, but the later "1500 103" replaces it. Being one
  // number short it cannot be typed, so the field is cleared and the later text is kept in extra.
  EXPECT_FALSE(sky.fog_volume2);
  // "+300" is outside the number grammar because of its sign, so it too survives as text.
  EXPECT_FALSE(sky.fog_distance);
  EXPECT_EQ(sky.material_list, "sky/moon.dml");  // kept as text, never joined to a path
  EXPECT_EQ(sky.extra, (Pairs{{"cloud_height_per1", "0"},
                              {"fog_volume2", "1500 103"},
                              {"fog_distance", "+300"}}));

  // Two numbers are too few for a direction. "Ambient" matches in spite of its capital and has the
  // four numbers a colour needs.
  const std::vector<Field> sun_fields{{"direction", "", "0 1"}, {"Ambient", "", "0.5 0.5 0.5 1"}};
  const auto sun = bv_assets::data::from_fields<bm::Sun>("", std::nullopt, sun_fields);
  EXPECT_FALSE(sun.direction);
  EXPECT_EQ(sun.ambient->at(3).text(), "1");
  EXPECT_EQ(sun.extra, (Pairs{{"direction", "0 1"}}));
}

}  // namespace
