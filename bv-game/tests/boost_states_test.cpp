// Boost pad states: how long a pad stays in a state (never less than the state's minimum) and
// which way it throws when the state's name matches no sequence of the shape.
#include <gtest/gtest.h>

#include <bv_assets/testing/dts_writer.hpp>

#include <string>
#include <utility>
#include <vector>

#include "bv_game/data.hpp"
#include "bv_game/fields.hpp"

namespace bv_game::data {
namespace {

BoostParams pad(std::vector<bv_assets::mission::SceneObject::Pair> pairs) {
  return BoostParams::from_fields(fields::Fields("Pad", "BoostDef", pairs));
}

TEST(BoostDuration, RangeNeverEndsBeforeTheMinimum) {
  struct Case {
    std::vector<bv_assets::mission::SceneObject::Pair> pairs;
    std::size_t state;
    std::pair<int32_t, int32_t> range;
  };
  const std::vector<Case> cases{
      {{{"min_duration1", "300"}}, 0, {300, 300}},                           // no maximum
      {{{"min_duration2", "300"}, {"max_duration2", "900"}}, 1, {300, 900}},  // both
      {{{"min_duration3", "500"}, {"max_duration3", "200"}}, 2, {500, 500}},  // maximum too small
      {{{"min_duration5", "40"}, {"max_duration5", "41"}}, 4, {40, 41}},      // the fifth state
      {{{"min_duration1", "0"}, {"max_duration1", "900"}}, 0, {0, 0}},        // no timed end
      {{{"min_duration1", "-5"}}, 0, {0, 0}},
      {{{"min_duration1", "300"}}, 5, {0, 0}},  // no such state
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pad(c.pairs).duration_range(c.state), c.range) << c.pairs.front().first;
  }
}

TEST(BoostDirection, UnknownStateNamesFallBackToTheRestPose) {
  // Two chained nodes; "Spin" moves node 0 and so its child "direction".
  bv_assets::dts::Shape s = bv_assets::testing::sample_shape(24, 2);
  s.nodes[1].name = "direction";
  const TriggerShape t = TriggerShape::from_shape(s);
  ASSERT_TRUE(t.direction);
  ASSERT_EQ(t.poses.size(), 1u);
  EXPECT_EQ(t.state_pose("SPIN"), t.poses[0].second);
  EXPECT_NE(t.state_pose("spin"), t.direction);
  // The shipped pad's provisional state names, and the empty name of a jump pad.
  for (const char* name : {"direction1", "direction4", ""}) EXPECT_EQ(t.state_pose(name), t.direction);
  // Without the node the pad boosts along its up axis.
  const TriggerShape bare = TriggerShape::from_shape(bv_assets::testing::sample_shape(24, 0));
  EXPECT_FALSE(bare.state_pose("direction1"));
}

}  // namespace
}  // namespace bv_game::data
