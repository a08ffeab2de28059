/*
 * Drives the table of declared objects through declare, get, keep_all and delete_defs. A datablock
 * declaration updates an existing entry of the same name or appends a new one, while an instance
 * declaration appends each time. A new entry copies the pairs of its parent when it is declared,
 * and its own pairs are then set over them in place. Lookups ignore case and hand out handles that
 * share the node with the table, so an update shows through a handle taken earlier.
 */
#include "bv_assets/data/defs/defset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv_assets::data::defs {
namespace {

using Pairs = std::vector<DefSet::Pair>;

// Returns a copy, so the pairs can be compared without keeping the handle from get() alive.
Pairs fields_of(const DefSet::Node& node) { return node.fields; }

// Gives the names in table order, which lets a test check order and content in one comparison.
std::vector<std::string> names(const DefSet& set) {
  std::vector<std::string> out;
  for (const auto& node : set.objects()) out.push_back(node.name);
  return out;
}

// A small table shaped like the shipped tanks: a parentless medium tank and a light tank that
// inherits from it.
class DefSetTanks : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so the tests may rely on
  // MediumTank being present.
  void SetUp() override {
    ASSERT_TRUE(set.declare("TankDef", "MediumTank", std::nullopt, true,
                            Pairs{{"max_speed", "12"}, {"turn_rate", "1.5"}, {"armor_scale", "1"}}));
  }
  DefSet set;
};

TEST_F(DefSetTanks, UpdateInPlaceMatchesClassAndNameInAnyCase) {
  ASSERT_TRUE(set.declare("ProjectileDef", "Shot", std::nullopt, true, Pairs{{"speed", "80"}}));
  // The parent "Ignored" has no effect on an update, because parent pairs are copied when an entry
  // is new. The update changes one value and leaves the two other pairs, the spelling of the class
  // and name and the place before Shot as they were.
  EXPECT_TRUE(set.declare("tankdef", "mediumtank", std::string("Ignored"), true,
                          Pairs{{"max_speed", "15.9"}}));
  ASSERT_EQ(set.size(), 2u);
  const auto medium = set.get("MEDIUMTANK");
  ASSERT_TRUE(medium);
  EXPECT_EQ(medium->class_name, "TankDef");
  EXPECT_EQ(medium->name, "MediumTank");
  EXPECT_EQ(fields_of(*medium),
            (Pairs{{"max_speed", "15.9"}, {"turn_rate", "1.5"}, {"armor_scale", "1"}}));
  EXPECT_EQ(names(set), (std::vector<std::string>{"MediumTank", "Shot"}));
}

TEST_F(DefSetTanks, UpdateWithAnotherClassIsRefusedAndChangesNothing) {
  // A name can't change its class through an update. The refusal has to come before a pair is
  // written, so max_speed is still "12" afterwards.
  EXPECT_FALSE(set.declare("ProjectileDef", "mediumtank", std::nullopt, true,
                           Pairs{{"max_speed", "15.9"}}));
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(*set.get("MediumTank")->get("max_speed"), "12");
}

TEST_F(DefSetTanks, ChildStartsFromParentPairsAndOverridesInPlace) {
  // Starting from the parent's three pairs, TURN_RATE replaces the value but keeps the parent's
  // spelling and position, the empty armor_scale removes that pair, and shape is new and goes to
  // the end.
  ASSERT_TRUE(set.declare("TankDef", "LightTank", std::string("mediumTANK"), true,
                          Pairs{{"TURN_RATE", "2.5"}, {"armor_scale", ""}, {"shape", "light.dts"}}));
  const auto light = set.get("LightTank");
  ASSERT_TRUE(light);
  EXPECT_EQ(fields_of(*light),
            (Pairs{{"max_speed", "12"}, {"turn_rate", "2.5"}, {"shape", "light.dts"}}));
  // The parent serves as a source of pairs at declaration and is not recorded in the new node, so
  // later changes to MediumTank do not reach LightTank.
  EXPECT_FALSE(light->parent.has_value());
  EXPECT_TRUE(light->def);
  EXPECT_TRUE(light->children.empty());
  // The parent is untouched.
  EXPECT_EQ(*set.get("MediumTank")->get("armor_scale"), "1");
}

TEST_F(DefSetTanks, MissingOrEmptyParentGivesOnlyTheOwnPairs) {
  ASSERT_TRUE(set.declare("TankDef", "A", std::string(""), true, Pairs{{"k", "1"}}));
  // An unknown parent is no error: the declaration succeeds and the entry simply starts empty.
  ASSERT_TRUE(set.declare("TankDef", "B", std::string("Nobody"), true, Pairs{{"k", "2"}}));
  EXPECT_EQ(fields_of(*set.get("A")), (Pairs{{"k", "1"}}));
  EXPECT_EQ(fields_of(*set.get("B")), (Pairs{{"k", "2"}}));
}

TEST(DefSet, InstanceDeclarationsNeedAClassEndingInDef) {
  DefSet set;
  // The ending "def" is compared in any case and needs at least one character before it, so "def"
  // alone fails while "xDeF" passes. "TankDefs" fails because the letters are not at the end.
  EXPECT_FALSE(set.declare("def", "x", std::nullopt, false, {}));
  EXPECT_FALSE(set.declare("DEF", "x", std::nullopt, false, {}));
  EXPECT_FALSE(set.declare("SimGroup", "x", std::nullopt, false, {}));
  EXPECT_FALSE(set.declare("TankDefs", "x", std::nullopt, false, {}));
  EXPECT_TRUE(set.declare("xDeF", "x", std::nullopt, false, {}));
  EXPECT_TRUE(set.declare("TankAiDef", "x", std::nullopt, false, {}));
  EXPECT_EQ(set.size(), 2u);
}

TEST(DefSet, InstanceDeclarationsAlwaysAppendAndGetTakesTheNewest) {
  DefSet set;
  ASSERT_TRUE(set.declare("TankAiDef", "BronzeLightAI", std::nullopt, false, Pairs{{"aim", "1"}}));
  ASSERT_TRUE(set.declare("TankAiDef", "BronzeLightAI", std::nullopt, false, Pairs{{"aim", "2"}}));
  ASSERT_EQ(set.size(), 2u);
  // get() returns the newest of several entries with one name, although the older one stays in the
  // list before it.
  EXPECT_EQ(*set.get("bronzelightai")->get("aim"), "2");
  std::vector<std::string> aims;
  for (const auto& node : set.objects()) aims.emplace_back(*node.get("aim"));
  EXPECT_EQ(aims, (std::vector<std::string>{"1", "2"}));
}

TEST(DefSet, DatablockUpdateHitsTheOlderOfTwoEntriesWhileGetReturnsTheNewer) {
  DefSet set;
  ASSERT_TRUE(set.declare("TankAiDef", "Driver", std::nullopt, false, Pairs{{"v", "old"}}));
  ASSERT_TRUE(set.declare("TankAiDef", "Driver", std::nullopt, false, Pairs{{"v", "new"}}));
  // Now the flag is true, so an entry is looked up for updating. That search takes the first match
  // in table order, whereas get() takes the last one, so "old" becomes "updated" and get() still
  // returns "new".
  ASSERT_TRUE(set.declare("TankAiDef", "Driver", std::nullopt, true, Pairs{{"v", "updated"}}));
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(*set.objects().front().get("v"), "updated");
  EXPECT_EQ(*set.get("Driver")->get("v"), "new");
}

TEST(DefSet, ParentIsCopiedFromTheNewestEntryOfThatName) {
  DefSet set;
  ASSERT_TRUE(set.declare("TankAiDef", "Base", std::nullopt, false, Pairs{{"v", "old"}}));
  ASSERT_TRUE(set.declare("TankAiDef", "Base", std::nullopt, false, Pairs{{"v", "new"}}));
  // The parent search follows the rule of get(), the newest entry, and not the rule of an update,
  // which takes the oldest.
  ASSERT_TRUE(set.declare("TankAiDef", "Child", std::string("BASE"), false, {}));
  EXPECT_EQ(fields_of(*set.get("Child")), (Pairs{{"v", "new"}}));
}

TEST(DefSet, EmptyNameAlwaysAppendsAndIsFoundByTheEmptyName) {
  DefSet set;
  ASSERT_TRUE(set.declare("TankDef", "", std::nullopt, true, Pairs{{"v", "1"}}));
  // The entries differ in class, and a named entry would refuse that. An empty name is not looked
  // up for updating, so the second one is appended.
  ASSERT_TRUE(set.declare("SoundDef", "", std::nullopt, true, Pairs{{"v", "2"}}));
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(set.get("")->class_name, "SoundDef");
  EXPECT_FALSE(set.get("missing"));
}

TEST(DefSet, SetKeepsFirstSpellingTakesLastValueAndDropsEmptyValues) {
  DefSet set;
  // SPEED replaces the value of Speed and keeps the first spelling and place. This differs from
  // the generic record built by from_fields, where the last spelling and place win.
  ASSERT_TRUE(set.declare("TankDef", "T", std::nullopt, true,
                          Pairs{{"Speed", "1"}, {"a", "x"}, {"SPEED", "2"}, {"gone", ""}}));
  EXPECT_EQ(fields_of(*set.get("T")), (Pairs{{"Speed", "2"}, {"a", "x"}}));
  // An empty value also removes a pair that an earlier declaration stored, here Speed with its
  // "2".
  ASSERT_TRUE(set.declare("TankDef", "T", std::nullopt, true, Pairs{{"speed", ""}}));
  EXPECT_EQ(fields_of(*set.get("T")), (Pairs{{"a", "x"}}));
}

TEST(DefSet, DeleteDefsKeepsOnlyKeptEntriesInOrder) {
  DefSet set;
  ASSERT_TRUE(set.declare("TankDef", "A", std::nullopt, true, {}));
  ASSERT_TRUE(set.declare("TankDef", "B", std::nullopt, true, {}));
  // Marks the entries present at this moment. C is declared afterwards and has no mark, so
  // delete_defs() drops it, while the later update of A does not clear A's mark.
  set.keep_all();
  ASSERT_TRUE(set.declare("TankDef", "C", std::nullopt, true, {}));
  ASSERT_TRUE(set.declare("TankDef", "A", std::nullopt, true, Pairs{{"v", "1"}}));  // update keeps the flag
  set.delete_defs();
  EXPECT_EQ(names(set), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(*set.get("A")->get("v"), "1");

  // Without a call of keep_all() no entry is marked, so delete_defs() empties the table.
  DefSet none;
  ASSERT_TRUE(none.declare("TankDef", "A", std::nullopt, true, {}));
  none.delete_defs();
  EXPECT_TRUE(none.empty());
}

TEST(DefSet, HandlesStayValidAcrossDeclareAndDelete) {
  DefSet set;
  ASSERT_TRUE(set.declare("TankDef", "A", std::nullopt, true, Pairs{{"v", "1"}}));
  // The handle is taken before the table grows and is used until after the table has been emptied.
  const auto held = set.get("A");
  for (int i = 0; i < 100; ++i) {  // enough appends to move the entry storage
    ASSERT_TRUE(set.declare("TankDef", "T" + std::to_string(i), std::nullopt, true, {}));
  }
  ASSERT_TRUE(set.declare("TankDef", "A", std::nullopt, true, Pairs{{"v", "2"}}));
  EXPECT_EQ(*held->get("v"), "2");  // an update in place shows through the handle
  set.delete_defs();
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(held->name, "A");  // the handle still owns the node
  EXPECT_EQ(*held->get("v"), "2");
}

TEST(DefSet, CopiesAreDeep) {
  DefSet set;
  ASSERT_TRUE(set.declare("TankDef", "A", std::nullopt, true, Pairs{{"v", "1"}}));
  set.keep_all();
  // The copy needs nodes of its own. With shared nodes, the update of A in the first table below
  // would show "2" in the copy as well.
  DefSet copy = set;
  ASSERT_TRUE(set.declare("TankDef", "A", std::nullopt, true, Pairs{{"v", "2"}}));
  EXPECT_EQ(*copy.get("A")->get("v"), "1");
  ASSERT_TRUE(copy.declare("TankDef", "B", std::nullopt, true, {}));
  copy.delete_defs();
  EXPECT_EQ(names(copy), (std::vector<std::string>{"A"}));  // the keep flag was copied
}

TEST(DefSet, FieldPairsJoinNameAndIndex) {
  const std::vector<Field> fields{{"colors", "2", "1 0 0 1"}, {"speed", "", "4"}};
  const Pairs expected{{"colors2", "1 0 0 1"}, {"speed", "4"}};
  EXPECT_EQ(DefSet::field_pairs(fields), expected);
  // The same call with a temporary vector, which must give the same pairs as the named one.
  EXPECT_EQ(DefSet::field_pairs(std::vector<Field>(fields)), expected);
}

}  // namespace
}  // namespace bv_assets::data::defs
