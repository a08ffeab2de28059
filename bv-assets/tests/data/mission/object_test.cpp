/*
 * Checks how a single mission object is made, read, written and turned into a scene node.
 * from_fields picks the record type by class name and definition flag, and whatever has no
 * matching record becomes a Generic that keeps its class name. Values a typed record cannot hold
 * stay in its extra pairs, so the scene node still shows them after the typed fields. The text
 * reader is stricter: it refuses unknown keys and differences in case.
 */
#include "bv_assets/data/mission/object.hpp"

#include <gtest/gtest.h>

#include "builders.hpp"

#include "bv_assets/data/mission.hpp"

namespace bm = bv_assets::data::mission;
using bv_assets::data::Field;
using bv_assets::data::Generic;
using bv_assets::data::Num;
using bv_assets::mission::SceneObject;
using bm::MissionObject;
using mission_test::group;
using mission_test::prop;

namespace {

// Gives the names parent first and children in order, the same order in which scene_find looks for
// a match.
std::vector<std::string> names(const SceneObject& root) {
  std::vector<std::string> out;
  for (const SceneObject* n : root.walk()) out.push_back(n->name);
  return out;
}

}  // namespace

TEST(MissionObjectFromFields, DispatchesOnClassIgnoringCase) {
  struct Case {
    const char* class_name;
    bool def;
    std::size_t want_index;  // index of the case in MissionObject::case_names
  };
  // "Skyx" and "Sk" show that the whole name must match, not a part of it. The definition flag
  // outweighs the class, so a flagged "Prop" or "Group" gets index 12, the Generic case.
  const Case cases[] = {
      {"sky", false, 3},         {"SKY", false, 3},        {"Sky", false, 3},
      {"Skyx", false, 12},       {"Sk", false, 12},        {"group", false, 0},
      {"MISSIONAREA", false, 2}, {"spawnpoint", false, 6}, {"flag", false, 11},
      {"powerup", false, 8},     {"Prop", true, 12},       {"Group", true, 12},
      {"TerrainBlock", false, 12},
  };
  for (const auto& c : cases) {
    const auto object = MissionObject::from_fields(c.class_name, "n", std::nullopt, c.def, {});
    EXPECT_EQ(object.value.index(), c.want_index) << c.class_name;
    if (c.want_index == 12) {
      const auto& other = std::get<Generic>(object.value);
      EXPECT_EQ(other.class_name, c.class_name);  // kept unchanged
      EXPECT_EQ(other.def, c.def);
    }
  }
}

TEST(MissionObjectFromFields, DefinitionFlaggedPropKeepsFlagInSceneObject) {
  // The same fields are converted twice, so the flag alone decides between Generic and Prop. The
  // typed record carries no flag, and its scene node therefore reports false.
  const std::vector<Field> fields = {{"shape", "", "a.dts"}, {"skin", "2", "x"}};
  const auto flagged = MissionObject::from_fields("Prop", "P", std::string("Base"), true, fields);
  ASSERT_TRUE(std::holds_alternative<Generic>(flagged.value));
  const SceneObject node = flagged.to_scene_object();
  EXPECT_EQ(node.class_name, "Prop");
  EXPECT_TRUE(node.def);
  EXPECT_EQ(node.parent, "Base");
  EXPECT_EQ(node.fields, (std::vector<SceneObject::Pair>{{"shape", "a.dts"}, {"skin2", "x"}}));

  const auto typed = MissionObject::from_fields("Prop", "P", std::nullopt, false, fields);
  ASSERT_TRUE(std::holds_alternative<bm::Prop>(typed.value));
  EXPECT_FALSE(typed.to_scene_object().def);
}

TEST(MissionObjectFromFields, LegacyGroupDropsItsParent) {
  const std::vector<Field> fields = {{"music_track", "", "Lush"}, {"foo", "", "1"}};
  // The parent "P" is passed in but lost, as a group has no place for one; the reader likewise
  // refuses `Group(parent: ...)`. The unknown "foo" is kept and follows the typed music_track.
  const auto object = MissionObject::from_fields("Group", "G", std::string("P"), false, fields);
  ASSERT_TRUE(std::holds_alternative<bm::Group>(object.value));
  EXPECT_EQ(object.parent(), std::nullopt);
  const SceneObject node = object.to_scene_object();
  EXPECT_EQ(node.parent, std::nullopt);
  EXPECT_EQ(node.class_name, "Group");
  EXPECT_EQ(node.fields, (std::vector<SceneObject::Pair>{{"music_track", "Lush"}, {"foo", "1"}}));
  EXPECT_TRUE(std::get<bm::Group>(object.value).children.empty());
}

TEST(MissionObjectFromFields, RefusedVectorStaysInExtra) {
  // "1 2" is one number short for a position, so it moves to extra and thereby behind square_size,
  // although it came first in the input.
  const std::vector<Field> fields = {{"position", "", "1 2"}, {"square_size", "", "8"}};
  const auto object = MissionObject::from_fields("Terrain", "T", std::nullopt, false, fields);
  const auto& terrain = std::get<bm::Terrain>(object.value);
  EXPECT_FALSE(terrain.position.has_value());
  EXPECT_EQ(terrain.square_size->text(), "8");
  // Typed fields first, then the extra pairs.
  EXPECT_EQ(object.to_scene_object().fields,
            (std::vector<SceneObject::Pair>{{"square_size", "8"}, {"position", "1 2"}}));
}

TEST(MissionObjectParent, ComesFromTheRecord) {
  bm::SpawnPoint sp;
  sp.parent = "Base";
  EXPECT_EQ(MissionObject{sp}.parent(), "Base");
  Generic other;
  other.class_name = "Wisp";
  other.parent = "W";
  EXPECT_EQ(MissionObject{other}.parent(), "W");
  // An Info record has no parent, so the result is unset rather than an empty text.
  EXPECT_EQ(MissionObject{bm::Info{}}.parent(), std::nullopt);
}

TEST(MissionObjectSceneObject, ReproducesTreeAndFindsFirstInPreOrder) {
  auto inner = group("Inner", {prop("Target"), prop("Leaf")});
  // "Target" lies three levels below the root and "target" only two. Since First is searched
  // completely before Second, the deeper one is found; a search level by level would return the
  // other.
  const auto root =
      group("MissionGroup", {group("First", {inner}), group("Second", {prop("target")})});
  const SceneObject node = root.to_scene_object();
  EXPECT_EQ(names(node), (std::vector<std::string>{"MissionGroup", "First", "Inner", "Target",
                                                   "Leaf", "Second", "target"}));
  const SceneObject* hit = bm::scene_find(node, "TARGET");
  ASSERT_NE(hit, nullptr);
  // Comparing addresses shows that scene_find returns the node inside the tree and not a copy. The
  // pointer is therefore valid only as long as the tree lives unchanged.
  EXPECT_EQ(hit, &node.children[0].children[0].children[0]);
  EXPECT_EQ(bm::scene_find(node, "missiongroup"), &node);
  EXPECT_EQ(bm::scene_find(node, "first"), &node.children[0]);
  EXPECT_EQ(bm::scene_find(node, "Missing"), nullptr);
  // A longer name that merely starts with the root's name is no match.
  EXPECT_EQ(bm::scene_find(node, "MissionGroupX"), nullptr);
}

TEST(MissionObjectSceneObject, PropExtraPairsFollowTypedFields) {
  bm::Prop p;
  p.name = "Rock";
  // Pairs in extra are handed on as they are, so blanks within a key or a value survive.
  p.extra = {{"Odd Key", "v a l"}};
  const auto node = MissionObject{p}.to_scene_object();
  ASSERT_FALSE(node.fields.empty());
  EXPECT_EQ(node.fields.back(), (SceneObject::Pair{"Odd Key", "v a l"}));
  EXPECT_EQ(node.class_name, "Prop");
  EXPECT_EQ(node.name, "Rock");
}

TEST(MissionObjectSceneObject, OtherKeepsClassNameAndPairs) {
  Generic wisp;
  wisp.class_name = "Wisp";
  // A Generic has no typed fields: its pairs pass to the node in the same order, and the position
  // remains a text until someone asks for numbers.
  wisp.fields = {{"position", "96 7 105.5938"}, {"size", "1"}, {"kind", "ember"}};
  const auto node = MissionObject{wisp}.to_scene_object();
  EXPECT_EQ(node.class_name, "Wisp");
  EXPECT_EQ(node.name, "");
  EXPECT_EQ(node.fields, wisp.fields);
  EXPECT_FALSE(node.def);
  // floats finds the key regardless of case and splits the value at its blanks, here into three
  // numbers.
  EXPECT_EQ(node.floats("POSITION"), (std::vector<float>{96.0f, 7.0f, 105.5938f}));
}

TEST(MissionObjectRon, UnknownVariantListsThirteenNames) {
  const auto mission = bm::parse("(objects: [powerup(name: \"x\")])");
  ASSERT_FALSE(mission.has_value());
  const std::string& e = mission.error();
  EXPECT_NE(e.find("powerup"), std::string::npos) << e;
  std::size_t at = 0;
  // Each search starts where the last name was found, so the names must appear in the order of
  // case_names. The backticks keep one name from matching inside a longer one.
  for (const auto name : MissionObject::case_names) {
    const auto found = e.find("`" + std::string(name) + "`", at);
    ASSERT_NE(found, std::string::npos) << name << " in " << e;
    at = found;
  }
}

TEST(MissionObjectRon, RecordKeyErrors) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Each `want` is just a part of the message. A quoted "8" is refused as a number just like +8,
  // and `Gravity` fails because keys in mission text must match in case.
  const Case cases[] = {
      {"(objects: [Group(parent: \"P\")])", "parent"},
      {"(objects: [Group(name: \"a\", name: \"b\")])", "duplicate field `name`"},
      {"(objects: [Flag(light_boost: 0)])", "light_boost"},
      {"(objects: [Other(name: \"x\")])", "missing field `class`"},
      {"(objects: [Terrain(square_size: \"8\")])", "not a number"},
      {"(objects: [Terrain(square_size: +8)])", "not a number"},
      {"(objects: [Terrain(position: (1, 2))])", "tuple"},
      {"(objects: [Info(Gravity: 1)])", "Gravity"},
  };
  for (const auto& c : cases) {
    const auto mission = bm::parse(c.text);
    ASSERT_FALSE(mission.has_value()) << c.text;
    EXPECT_NE(mission.error().find(c.want), std::string::npos) << c.text << ": " << mission.error();
  }
}

TEST(MissionObjectRon, OtherWithOnlyClassIsWrittenWithOneField) {
  Generic other;
  other.class_name = "Wisp";
  bm::Mission mission;
  mission.objects.push_back(MissionObject{other});
  const auto text = bv_assets::data::to_ron("", mission);
  ASSERT_TRUE(text.has_value()) << text.error();
  // The closing parenthesis directly after the class shows that an empty name, an unset parent, a
  // false flag and an empty field list are all left out.
  EXPECT_NE(text->find("    Other(\n      class: \"Wisp\",\n    ),\n"), std::string::npos) << *text;
}
