/*
 * Checks the conversions between transform texts, position and rotation fields, and matrices. A
 * full transform text holds seven numbers: a position, an axis and an angle in radians, while the
 * fields give the angle in degrees. How many numbers a text has decides which parts of it are
 * used. Exact texts are compared where the format matters, and matrices with a tolerance where a
 * value goes out and comes back.
 */
#include "bv_engine/game/transform.hpp"

#include <gtest/gtest.h>

#include <bv_assets/testing/scene_object.hpp>

namespace {

using namespace bv_engine::game::transform;
using bv_assets::math::Vec3;

// Compares each component with an absolute tolerance. The round trips pass a looser 1e-4 for
// matrix columns, because the angle goes through text and, for tanks, through degrees as well.
void expect_near(Vec3 a, Vec3 b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The rotation needs all seven numbers; with six the axis is dropped, but the position is still
// read. A missing or unreadable piece counts as 0 and keeps its place, so "12abc xyz 3" gives 12,
// 0, 3.
TEST(ParseTransform, PositionAndRotationByNumberCount) {
  struct Case {
    const char* text;
    Vec3 position;
    bool has_rotation;
  };
  // Each rotation here is the identity: without seven numbers, with a zero axis, or a zero angle.
  const Case cases[] = {
      {"", {0, 0, 0}, false},
      {"1 2", {1, 2, 0}, false},
      {"1 2 3 0 0 1", {1, 2, 3}, false},
      {"1 2 3 0 0 0 5", {1, 2, 3}, true},  // zero axis: flagged, but the identity
      {"12abc xyz 3", {12, 0, 3}, false},  // a piece reads as the number it begins with
      {"\t4  5\n6 0 0 1 0 9 9", {4, 5, 6}, true},  // numbers past the seventh are ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = parse_transform(c.text);
    EXPECT_EQ(t.position, c.position);
    EXPECT_EQ(t.has_rotation, c.has_rotation);
    EXPECT_EQ(t.rotation, bv_assets::math::Mat3::identity());
  }
}

// Fixes the sign of the angle: a positive quarter turn about z gives the columns (0, -1, 0) and
// (1, 0, 0), the transpose of the usual counterclockwise matrix.
TEST(ParseTransform, QuarterTurnAboutZTurnsXToMinusY) {
  const auto t = parse_transform("0 0 0 0 0 1 1.5707963");
  ASSERT_TRUE(t.has_rotation);
  expect_near(t.rotation.cols[0], {0, -1, 0});
  expect_near(t.rotation.cols[1], {1, 0, 0});
  expect_near(t.rotation.cols[2], {0, 0, 1});
}

// Joins two field texts into seven numbers, filling a short position with zeros and turning 90
// degrees into 1.5708, which is six significant digits. A zero axis or a rotation without four
// numbers becomes "1 0 0 0", the x axis with no turn.
TEST(FieldsTransform, Table) {
  struct Case {
    const char* position;
    const char* rotation;
    const char* expected;
  };
  const Case cases[] = {
      {"10 20", "0 0 1 90", "10 20 0 0 0 1 1.5708"},
      {"1 2 3", "0 0 0 45", "1 2 3 1 0 0 0"},   // zero axis
      {"", "0 0 2 90", "0 0 0 0 0 2 1.5708"},  // the axis is kept as written
      {"", "", "0 0 0 1 0 0 0"},
      {"5 6 7", "0 0 1", "5 6 7 1 0 0 0"},     // three rotation numbers
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.position) + " | " + c.rotation);
    EXPECT_EQ(fields_transform(c.position, c.rotation), c.expected);
  }
}

// Fewer than three numbers change nothing, three to six replace the position only, and seven
// replace both, with the angle changed from radians to degrees. Both fields start with old texts,
// so an untouched one is visible.
TEST(SetTransformFields, RewritesPositionAndRotationByNumberCount) {
  struct Case {
    const char* text;
    const char* position;
    const char* rotation;
  };
  const Case cases[] = {
      {"1 2", "old pos", "old rot"},
      {"1 2 3", "1 2 3", "old rot"},
      {"1 2 3 0 0 1", "1 2 3", "old rot"},
      {"1 2 3 0 0 1 3.14159265", "1 2 3", "0 0 1 180"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::pair<std::string, std::string> texts{"old pos", "old rot"};
    set_transform_fields(texts, c.text);
    EXPECT_EQ(texts.first, c.position);
    EXPECT_EQ(texts.second, c.rotation);
  }
}

// The angle is written with as many digits as a double needs to read back the same, unlike the six
// in fields_transform. Anything but exactly four numbers keeps the axis and gives a zero angle, so
// a fifth number also loses the 90.
TEST(RotationRad, ShortestRoundTripWithoutExponent) {
  EXPECT_EQ(rotation_rad("0 0 1 90"), "0 0 1 1.5707963267948966");
  EXPECT_EQ(rotation_rad("0 0 1"), "0 0 1 0");
  EXPECT_EQ(rotation_rad("0 0 1 90 5"), "0 0 1 0");
  EXPECT_EQ(rotation_rad("1e-7 0 1 0"), "0.0000001 0 1 0");
}

// The default axis here is z, whereas fields_transform falls back to x.
TEST(TransformString, IdentityWritesZAxisAndZeroAngle) {
  EXPECT_EQ(transform_string({1.5f, -2, 0}, bv_assets::math::Mat3::identity()), "1.5 -2 0 0 0 1 0");
}

TEST(TransformString, ReadsBackThroughParseTransform) {
  // A quarter turn, a half turn (the quaternion's scalar part is 0) and an oblique axis.
  for (const char* text : {"1 2 3 0 0 1 1.5707963", "0 0 0 0 0 1 3.14159265", "0 0 0 1 0 0 3.14159265",
                           "-4 5 6 1 2 3 0.7"}) {
    SCOPED_TRACE(text);
    const auto first = parse_transform(text);
    // The matrices are compared and not the texts, because one rotation has several spellings: the
    // axis 1 2 3 can come back scaled to unit length.
    const auto again = parse_transform(transform_string(first.position, first.rotation));
    expect_near(again.position, first.position);
    for (std::size_t c = 0; c < 3; ++c) expect_near(again.rotation.cols[c], first.rotation.cols[c], 1e-4f);
  }
}

TEST(TankFields, PassesTheAngleThroughDegrees) {
  const auto turned = parse_transform("1 2 3 0 0 1 1.5707963");
  const auto [position, rotation] = tank_fields(turned.position, turned.rotation);
  EXPECT_EQ(position, "1 2 3");
  const auto back = parse_transform(tank_script_transform(turned.position, turned.rotation));
  for (std::size_t c = 0; c < 3; ++c) expect_near(back.rotation.cols[c], turned.rotation.cols[c], 1e-4f);
  // The identity gives the zero angle about z.
  EXPECT_EQ(tank_fields({0, 0, 0}, bv_assets::math::Mat3::identity()).second, "0 0 1 0");
  EXPECT_EQ(tank_script_transform({0, 0, 0}, bv_assets::math::Mat3::identity()), "0 0 0 0 0 1 0");
}

// Scale multiplies the rotated columns: the quarter turn gives (0, -1, 0) for the first one, and a
// scale of 2 makes it (0, -2, 0). A missing scale counts as 1, or the second matrix would not be
// the identity.
TEST(ObjectTransform, TranslationRotationInDegreesAndScale) {
  const auto object = bv_assets::testing::scene_object(
      "Prop", "rock", {{"position", "1 2 3"}, {"rotation", "0 0 1 90"}, {"scale", "2 2 2"}});
  const auto t = object_transform(object);
  expect_near(t.translation, {1, 2, 3});
  expect_near(t.matrix.cols[0], {0, -2, 0});
  expect_near(t.matrix.cols[1], {2, 0, 0});
  // Missing texts: identity; a non-number piece still counts.
  const auto plain = object_transform(bv_assets::testing::scene_object("Prop", "", {{"position", "x 5 6"}}));
  expect_near(plain.translation, {0, 5, 6});
  EXPECT_EQ(plain.matrix, bv_assets::math::Mat3::identity());
}

// An unknown or empty name gives no index, so it cannot be mistaken for team 0, which is red.
TEST(TeamIndex, NamesIgnoringCase) {
  EXPECT_EQ(team_index("red"), 0);
  EXPECT_EQ(team_index("GREEN"), 1);
  EXPECT_EQ(team_index("blue"), 2);
  EXPECT_EQ(team_index("Purple"), 3);
  EXPECT_EQ(team_index("yellow"), std::nullopt);
  EXPECT_EQ(team_index(""), std::nullopt);
}

}  // namespace
