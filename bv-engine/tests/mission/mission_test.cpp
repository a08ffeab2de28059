/*
 * Checks two ways of turning mission trees into flat lists. all_nodes walks the trees depth first,
 * parents before children, and returns pointers into the caller's tree, so that tree has to
 * outlive the list. mission_objects takes numbered entries and returns copies with reduced fields
 * and no children. scene_object builds the input for both.
 */
#include "bv_engine/mission/mission.hpp"

#include <gtest/gtest.h>

#include "bv_assets/testing/scene_object.hpp"

using bv_engine::mission::all_nodes;
using bv_engine::mission::mission_objects;
using bv_engine::mission::SceneObject;
using bv_assets::testing::scene_object;

TEST(MissionAllNodes, ListsEachTreeCompletelyInOrder) {
  const std::vector<SceneObject> tree = {
      scene_object("Group", "G1", {},
                   {scene_object("Group", "A", {}, {scene_object("Prop", "A1")}), scene_object("Prop", "B")}),
      scene_object("Group", "G2", {}, {scene_object("Prop", "C")}),
  };
  std::vector<std::string> names;
  for (const SceneObject* n : all_nodes(tree)) names.push_back(n->name);
  EXPECT_EQ(names, (std::vector<std::string>{"G1", "A", "A1", "B", "G2", "C"}));
  EXPECT_EQ(all_nodes(tree)[5], &tree[1].children[0]);
  EXPECT_TRUE(all_nodes({}).empty());
}

// Keys match without regard to case and the last occurrence wins, at its own place in the order:
// a, b, A comes out as b, A. An empty last value removes the key, while an empty value followed by
// a real one leaves the real one.
TEST(MissionObjects, KeepsLastSpellingOfEachKeyAndDropsChildren) {
  struct Case {
    std::vector<SceneObject::Pair> in;
    std::vector<SceneObject::Pair> want;
  };
  const Case cases[] = {
      {{{"a", "1"}, {"b", "2"}, {"A", "3"}}, {{"b", "2"}, {"A", "3"}}},
      {{{"a", "1"}, {"a", ""}}, {}},
      {{{"a", ""}, {"a", "1"}}, {{"a", "1"}}},
      {{{"x", "1"}, {"Y", "2"}, {"z", ""}}, {{"x", "1"}, {"Y", "2"}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    auto source = scene_object("Prop", "p", c.in, {scene_object("Prop", "child", {{"k", "v"}})});
    source.parent = "Base";
    source.def = true;
    const auto out = mission_objects({{7u, source}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].fields, c.want);
    EXPECT_TRUE(out[0].children.empty());
    EXPECT_EQ(out[0].class_name, "Prop");
    EXPECT_EQ(out[0].name, "p");
    EXPECT_EQ(out[0].parent, "Base");
    EXPECT_TRUE(out[0].def);
  }
}

TEST(MissionObjects, KeepsEntryOrder) {
  const auto out = mission_objects({{2u, scene_object("Sky", "s")}, {1u, scene_object("Sun", "u")}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].class_name, "Sky");
  EXPECT_EQ(out[1].class_name, "Sun");
}
