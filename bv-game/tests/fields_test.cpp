/*
 * Checks how mission definition records, given as name, class and text key/value pairs, are looked
 * up and turned into typed values. Fields wraps the pairs of one record and converts a value at
 * the moment it is asked for. Defs gathers records through add, optionally with SoloScales that
 * override some values on the way in, and then answers by record name with raw text, a Fields view
 * or a typed record. Each test builds its own records in memory, so the tests share no state.
 */
#include "bv_game/ai.hpp"
#include "bv_game/data.hpp"
#include "bv_game/fields.hpp"
#include "bv_game/reticle.hpp"

#include <gtest/gtest.h>

#include "bv_game/testing/scenario.hpp"

#include <cmath>
#include <limits>

namespace {

using bv_assets::mission::SceneObject;
using bv_game::fields::Defs;
using bv_game::fields::Fields;
using bv_game::fields::SoloScales;

using bv_game::testing::def_object;

TEST(Fields, LaterKeysWinWithoutRegardToCase) {
  // The first two keys differ only in case and collapse into one entry holding the later value, so
  // three pairs leave two values.
  const std::vector<SceneObject::Pair> pairs{{"Turn_Rate", "10"}, {"turn_rate", "20"}, {"\xC3\x84x", "1"}};
  const Fields f("Bronze", "TankDef", pairs);
  EXPECT_EQ(f.get("TURN_RATE"), "20");
  EXPECT_EQ(f.values().size(), 2u);
  EXPECT_EQ(f.get("\xC3\x84X"), "1");         // only A..Z fold
  // Bytes C3 84 and C3 A4 are the UTF-8 capital and small form of one letter, yet they stay
  // distinct keys.
  EXPECT_FALSE(f.get("\xC3\xA4x").has_value());
  EXPECT_EQ(f.str_or("missing", "dflt"), "dflt");

  Defs defs;
  const std::vector<SceneObject> records{def_object("TankDef", "Bronze", pairs)};
  defs.add(records);
  EXPECT_EQ(defs.field("bronze", "TURN_RATE"), "20");
  // A missing key in a known record and an unknown record both give an empty result.
  EXPECT_FALSE(defs.field("bronze", "speed"));
  EXPECT_FALSE(defs.field("silver", "turn_rate"));
}

TEST(Fields, ReadingWays) {
  const std::vector<SceneObject::Pair> pairs{
      {"a", " -42abc"}, {"b", "+7"},     {"c", "--7"},      {"d", "4294967297"}, {"e", "12ms"},
      {"f", " true "},  {"g", "True1"},  {"h", "2"},        {"i", "0"},          {"j", "yes"},
      {"k", "TRUE"},    {"l", "-1"},     {"m", "0.5"},      {"n", ""},           {"o", "abc"},
      {"p", "1e40"},    {"q", "  padded "}};
  const Fields f("x", "X", pairs);
  // Leading space is skipped and reading stops at the first character that is no digit, so "
  // -42abc" gives -42.
  EXPECT_EQ(f.integer("a", 5), -42);
  EXPECT_EQ(f.integer("b", 5), 7);
  // Text without a readable number counts as 0; the default is kept for absent keys.
  EXPECT_EQ(f.integer("c", 5), 0);
  // 4294967297 is 2^32 + 1, so only its low 32 bits remain: 1.
  EXPECT_EQ(f.integer("d", 5), 1);
  EXPECT_EQ(f.integer("e", 5), 12);
  EXPECT_EQ(f.integer("n", 5), 0);  // present but empty: 0, not the default
  EXPECT_EQ(f.integer("absent", 5), 5);
  EXPECT_TRUE(f.flag("f", false));
  // The word must match whole once outer spaces are dropped; "True1" is neither that word nor a
  // nonzero number.
  EXPECT_FALSE(f.flag("g", true));
  EXPECT_TRUE(f.flag("h", false));
  EXPECT_FALSE(f.flag("i", true));
  EXPECT_FALSE(f.flag("j", true));
  EXPECT_TRUE(f.flag("k", false));
  EXPECT_TRUE(f.flag("l", false));
  // 0.5 counts as true, so the number is not cut to an integer first, which would give 0.
  EXPECT_TRUE(f.flag("m", false));
  EXPECT_FALSE(f.flag("n", true));
  EXPECT_TRUE(f.flag("absent", true));
  EXPECT_EQ(f.number("o", 3.0f), 0.0f);
  EXPECT_EQ(f.number("absent", 3.0f), 3.0f);
  EXPECT_EQ(f.number("p", 0.0f), std::numeric_limits<float>::infinity());
  EXPECT_EQ(bv_game::fields::atof("1e40"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(f.text("q"), "  padded ");
  EXPECT_EQ(f.reference("q"), "padded");
  EXPECT_EQ(f.text("absent"), "");
}

TEST(Defs, LaterDeclarationReplacesInPlace) {
  Defs defs;
  const std::vector<SceneObject> records{def_object("TankDef", "Bronze", {{"max_speed", "1"}}),
                                         def_object("ProjectileDef", "Shell", {{"velocity", "80"}}),
                                         def_object("TankDef", "BRONZE", {{"max_speed", "2"}})};
  defs.add(records);
  ASSERT_EQ(defs.objects().size(), 2u);
  // The later record takes over the slot of the first, along with its own spelling of the name.
  EXPECT_EQ(defs.objects()[0].name, "BRONZE");
  ASSERT_NE(defs.object("bRoNzE"), nullptr);
  EXPECT_EQ(defs.object("bRoNzE")->fields[0].second, "2");
  EXPECT_EQ(defs.object("nothing"), nullptr);
  // Typed accessors check the class; plain fields do not.
  EXPECT_FALSE(defs.tank("Shell"));
  ASSERT_TRUE(defs.fields("Shell"));
  EXPECT_EQ(defs.fields("Shell")->class_name(), "ProjectileDef");
  ASSERT_TRUE(defs.projectile("shell"));
  EXPECT_EQ(defs.projectile("shell")->velocity, 80.0f);
  EXPECT_EQ(defs.tank("bronze")->max_speed, 2.0f);
  EXPECT_FALSE(defs.projectile("missing"));
}

TEST(Defs, SoloScalesReplaceOnlyTheLevelTanksScales) {
  SoloScales scales;
  // The three texts are the damage, armor and fire scales, in that order.
  scales.entries.push_back({"Bronze", "2", "3", "4"});
  EXPECT_EQ(scales.get("BRONZE", "Armor_Scale"), "3");
  EXPECT_FALSE(scales.get("Bronze", "max_speed"));
  EXPECT_FALSE(scales.get("Silver", "damage_scale"));

  Defs defs;
  const std::vector<SceneObject> records{
      def_object("TankDef", "bronze", {{"damage_scale", "1"}, {"max_speed", "9"}, {"FIRE_SCALE", "1"}}),
      def_object("ProjectileDef", "Shell", {{"damage_scale", "1"}}),
      def_object("TankDef", "Silver", {{"damage_scale", "1"}})};
  defs.add(records, &scales);
  EXPECT_EQ(defs.field("bronze", "damage_scale"), "2");
  // The override finds the key although the record spells it FIRE_SCALE.
  EXPECT_EQ(defs.field("bronze", "fire_scale"), "4");
  EXPECT_EQ(defs.field("bronze", "max_speed"), "9");
  EXPECT_EQ(defs.field("shell", "damage_scale"), "1");
  // Silver is a TankDef too, but has no entry in the scales, so its own value stays.
  EXPECT_EQ(defs.field("silver", "damage_scale"), "1");
  // The typed record is built from the overridden text, not from the declared "1".
  EXPECT_EQ(defs.tank("bronze")->damage_scale, 2.0f);
}

TEST(Defs, BotAndReticleRecords) {
  Defs defs;
  const std::vector<SceneObject> records{
      def_object("TankAiDef", "Grunt", {{"home_range", "50"}, {"scan_delay", " 250ms"}, {"follow", "0"}}),
      def_object("ReticleDef", "Cross", {{"tick_count", "25"}, {"show_spot", "1"}, {"image", "dot.png"}})};
  defs.add(records);
  const auto ai = defs.tank_ai("grunt");
  ASSERT_TRUE(ai);
  EXPECT_EQ(ai->home_range, 50.0f);
  EXPECT_EQ(ai->scan_delay, 250);
  EXPECT_FALSE(ai->follow);
  // The record doesn't set this key, so the value is the default.
  EXPECT_EQ(ai->oc_weight, 2.0f);
  EXPECT_EQ(*ai, *defs.tank_ai("GRUNT"));  // built anew, equal
  const auto r = defs.reticle("cross");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tick_count, 25);  // kept as read; users limit it
  EXPECT_TRUE(r->show_spot);
  EXPECT_EQ(r->image, "dot.png");
  EXPECT_EQ(r->start_time, 0.5f);
  // Grunt exists, but as a TankAiDef, so the typed lookup refuses it.
  EXPECT_FALSE(defs.reticle("grunt"));
}

}  // namespace
