/*
 * Checks how a scene object answers for its fields, how its tree is walked and how it is copied.
 * Fields are a list of name and text pairs in which names may repeat; lookup takes the first
 * match, and number lists are parsed from the text on request. The walk hands out pointers into
 * the tree, while a copy shares nothing with its source.
 */
#include "bv_assets/mission/scene_object.hpp"

#include <gtest/gtest.h>

#include "bv_assets/testing/scene_object.hpp"

#include <cmath>
#include <limits>

using bv_assets::mission::parse_float;
using bv_assets::mission::SceneObject;
using bv_assets::testing::scene_object;

TEST(SceneObjectGet, FirstMatchIgnoringAsciiCase) {
  const auto n = scene_object("Prop", "p", {{"Position", "1 2 3"}, {"position", "4 5 6"}, {"empty", ""}});
  EXPECT_EQ(n.get("POSITION"), "1 2 3");
  EXPECT_EQ(n.get("position"), "1 2 3");
  // A field with empty text is present, unlike a missing one, so presence is asserted before the
  // value is read.
  ASSERT_TRUE(n.get("Empty").has_value());
  EXPECT_EQ(*n.get("Empty"), "");
  EXPECT_FALSE(n.get("missing").has_value());
  EXPECT_FALSE(n.get("Positio").has_value());
  // Only A-Z fold: a non-ASCII byte never matches a different one.
  const auto u = scene_object("X", "", {{"\xc3\x89t\xc3\xa9", "v"}});
  // The second bytes, 0x89 and 0xa9, differ by 0x20, just as ASCII upper and lower case do.
  // Folding that bit in every byte would wrongly make these names equal.
  EXPECT_FALSE(u.get("\xc3\xa9t\xc3\xa9").has_value());
}

TEST(SceneObjectFloats, SplitsAtWhiteSpaceAndSkipsNonNumbers) {
  struct Case {
    const char* value;
    std::vector<float> want;
  };
  // A word counts only if all of it is a decimal number, so "1,5" and "1f" are dropped whole
  // instead of yielding 1. Dropped words leave no gap in the result.
  const Case cases[] = {
      {"1 2.5 x 3", {1.0f, 2.5f, 3.0f}},
      {"  -1e2\t+4 ", {-100.0f, 4.0f}},
      {"", {}},
      {"   ", {}},
      {"1\n2\r\n3", {1.0f, 2.0f, 3.0f}},
      {"1\xc2\xa0" "2\xe3\x80\x80" "3", {1.0f, 2.0f, 3.0f}},  // no-break and ideographic spaces
      {".5 5. . e5 1e 1e+ 1e-1", {0.5f, 5.0f, 0.1f}},
      {"0x10 1,5 --1 +-1 1f", {}},
      {"1e39 -1e39 1e-50 -1e-50 1e999999999999", {}},  // checked below
  };
  // Stops before the last row, whose empty list is only a placeholder.
  for (std::size_t i = 0; i + 1 < std::size(cases); ++i) {
    const auto n = scene_object("X", "", {{"v", cases[i].value}});
    EXPECT_EQ(n.floats("V"), cases[i].want) << "value: " << cases[i].value;
  }
  const auto big = scene_object("X", "", {{"v", cases[std::size(cases) - 1].value}}).floats("v");
  // Numbers out of range still count: too large becomes infinity and too small becomes zero, so
  // all five words must be there before indexing.
  ASSERT_EQ(big.size(), 5u);
  EXPECT_EQ(big[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(big[1], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(big[2], 0.0f);
  // -0.0f == 0.0f holds, so only the sign bit shows that the minus survived.
  EXPECT_TRUE(std::signbit(big[3]));
  EXPECT_EQ(big[4], std::numeric_limits<float>::infinity());
  EXPECT_TRUE(scene_object("X", "").floats("v").empty());
}

TEST(SceneObjectFloats, AcceptsInfinityAndNanInAnyCase) {
  const auto f = scene_object("X", "", {{"v", "inf -INF Infinity nan NaN +nan infx nan(1)"}}).floats("v");
  // Eight words give six values, because "infx" and "nan(1)" have trailing characters.
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0], std::numeric_limits<float>::infinity());
  EXPECT_EQ(f[1], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(f[2], std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(f[3]) && std::isnan(f[4]) && std::isnan(f[5]));
}

TEST(SceneObjectFloats, TakesNearestFloat) {
  EXPECT_EQ(parse_float("0.1"), 0.1f);
  // 16777217 is 2^24 + 1, halfway between two floats; the tie goes to the even one, 16777216.
  EXPECT_EQ(parse_float("16777217"), 16777216.0f);
  // This decimal lies slightly above the largest float, yet rounds down to it and not to infinity.
  EXPECT_EQ(parse_float("3.4028235e38"), std::numeric_limits<float>::max());
  EXPECT_EQ(parse_float("-0"), -0.0f);
}

TEST(SceneObjectWalk, ListsPreOrder) {
  auto root = scene_object("Group", "G", {},
                   {scene_object("Prop", "A", {}, {scene_object("Prop", "A1")}), scene_object("Prop", "B")});
  const SceneObject& croot = root;
  std::vector<std::string> names;
  for (const SceneObject* n : croot.walk()) names.push_back(n->name);
  EXPECT_EQ(names, (std::vector<std::string>{"G", "A", "A1", "B"}));
  // The entries are the nodes themselves, not copies.
  EXPECT_EQ(croot.walk()[2], &root.children[0].children[0]);
  // The walk of a non-const tree gives writable pointers, so index 3 renames the root's second
  // child in place.
  root.walk()[3]->name = "B2";
  EXPECT_EQ(root.children[1].name, "B2");
}

TEST(SceneObjectCopy, IsDeep) {
  auto source = scene_object("Group", "G", {{"k", "v"}}, {scene_object("Prop", "A", {{"x", "1"}})});
  source.parent = "P";
  source.def = true;
  SceneObject copy = source;
  EXPECT_EQ(copy, source);
  // Edits one thing at each level, a child's value, the copy's own field name and its parent, so
  // sharing at any level would show in the source.
  copy.children[0].fields[0].second = "2";
  copy.fields[0].first = "changed";
  *copy.parent = "Q";
  EXPECT_EQ(source.children[0].fields[0].second, "1");
  EXPECT_EQ(source.fields[0].first, "k");
  EXPECT_EQ(source.parent, "P");
  EXPECT_TRUE(copy.def);
}
