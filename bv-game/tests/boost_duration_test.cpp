// How long a boost pad stays in a state: the drawn range never ends before the state's minimum.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace bv_game::data
