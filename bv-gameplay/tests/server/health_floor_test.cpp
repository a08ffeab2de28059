/*
 * Feeds lists of pads to `rule` and compares the changes it answers. The function gets the wanted
 * number of live health pads and the pads' state, and answers which pads to turn into health or
 * weapon pads. The answer is compared as an ordered list, so the order of picks counts too.
 */
#include "bv_gameplay/server/health_floor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace bv_gameplay::server::health_floor {
namespace {

using entity::EntityId;

// Pads lie along the x axis, so the distance between two is simply the difference of their `x`.
Spot spot(std::uint32_t id, float x, bool on, bool health, bool just_on = false) {
  return Spot{EntityId{id}, {x, 0.0f, 0.0f}, on, health, just_on};
}

Change heal(std::uint32_t id) { return Change{EntityId{id}, kHealthPad}; }
Change weapon(std::uint32_t id) { return Change{EntityId{id}, kWeaponPad}; }

TEST(HealthFloor, Scenarios) {
  struct Case {
    const char* name;
    std::uint32_t wanted;
    std::vector<Spot> spots;
    std::vector<Change> want;
  };
  // In "the farthest from the health pads wins", the health pad is at 0 and the others at 30, 10
  // and -40, so pad 4 wins with a distance of 40. A pad that just came back beats distance: pad 2
  // is taken at 2 although pad 4 stands at 60. With three pads and three wanted, the target is cut
  // to two, so one weapon pad remains.
  const std::vector<Case> cases{
      {"fewer than three pads", 3, {spot(1, 0, true, false), spot(2, 9, true, false)}, {}},
      {"nothing wanted", 0, {spot(1, 0, true, false), spot(2, 5, true, false), spot(3, 9, true, false)}, {}},
      {"three weapon pads, two wanted: one weapon pad is left",
       2,
       {spot(1, 0, true, false), spot(2, 5, true, false), spot(3, 10, true, false)},
       // No health pad: all at infinite distance, the last wins; then the farthest from pad 3.
       {heal(3), heal(1)}},
      {"no health pad: the last pad that just came back",
       1,
       {spot(1, 0, true, false), spot(2, 5, true, false, true), spot(3, 10, true, false, true),
        spot(4, 20, true, false)},
       {heal(3)}},
      {"target never passes pads minus one",
       3,
       {spot(1, 0, true, false), spot(2, 5, true, false), spot(3, 10, true, false)},
       {heal(3), heal(1)}},
      {"all health, one off: it turns back into a weapon pad first",
       2,
       {spot(1, 0, true, true), spot(2, 5, false, true), spot(3, 10, true, true), spot(4, 20, true, true)},
       {weapon(2)}},
      {"all health and all on: nothing to turn",
       2,
       {spot(1, 0, true, true), spot(2, 5, true, true), spot(3, 10, true, true)},
       {}},
      {"a pad whose power-up just came back wins over a farther one",
       1,
       {spot(1, 0, false, true), spot(2, 2, true, false, true), spot(3, 50, true, false), spot(4, 60, true, false)},
       {heal(2)}},
      {"the farthest from the health pads wins",
       2,
       {spot(1, 0, true, true), spot(2, 30, true, false), spot(3, 10, true, false), spot(4, -40, true, false)},
       {heal(4)}},
      {"an off pad never becomes a health pad",
       2,
       {spot(1, 0, false, false), spot(2, 5, false, false), spot(3, 10, true, false)},
       {heal(3)}},
      {"enough live health pads already",
       1,
       {spot(1, 0, true, true), spot(2, 5, true, false), spot(3, 10, true, false)},
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rule(c.wanted, c.spots), c.want) << c.name;
}

TEST(HealthFloor, AllHealthWithOneOffThenCountsLivePads) {
  // After pad 2 turns back into a weapon pad it is the only pad that is not a health pad, so
  // no live health pad is added although only two are live.
  const std::vector<Spot> spots{spot(1, 0, true, true), spot(2, 5, false, true),
                                spot(3, 10, true, true), spot(4, 20, false, true)};
  // Pads 2 and 4 are both off, yet just the first of them in the list turns back.
  EXPECT_EQ(rule(3, spots), (std::vector{weapon(2)}));
}

}  // namespace
}  // namespace bv_gameplay::server::health_floor
