// The broad phase answers exactly what walking the tanks and triangles answers: the same
// indices in the same order, while tanks move during a step, leave the cells they were filed
// in, stand at odd coordinates, or when the statics change between steps.
#include "bv_game/testing/scenario.hpp"

#include "bv_game/broad.hpp"
#include "bv_game/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace bv_game {
namespace {

using geom::Aabb;
using geom::Vec3;
using world::World;
namespace t = testing;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A small generator of its own for the question boxes.
class Draw {
 public:
  float in(float lo, float hi) {
    state_ = state_ * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state_ >> 8) / static_cast<float>(1u << 24);
  }

 private:
  uint32_t state_ = 12345u;
};

std::vector<Aabb> questions() {
  std::vector<Aabb> boxes;
  Draw d;
  for (int i = 0; i < 300; ++i) {
    const Vec3 c{d.in(-250, 250), d.in(-250, 250), d.in(-5, 15)};
    const float r = i % 10 == 0 ? d.in(50, 400) : d.in(0, 12);  // now and then a long corridor
    boxes.push_back({c - Vec3{r, r, r}, c + Vec3{r, r, r}});
  }
  boxes.push_back({Vec3{kNan, 0, 0}, Vec3{1, 1, 1}});
  boxes.push_back({Vec3{-kInf, -kInf, -kInf}, Vec3{kInf, kInf, kInf}});
  boxes.push_back({Vec3{1e30f, 1e30f, -1}, Vec3{kInf, kInf, 1e30f}});
  return boxes;
}

// `count` tanks over the field; with `odd`, some stand at a NaN, far out or on a broken rotation
// (a far tank stretches the grid over the whole float range).
World crowd(bool odd, int count = 60) {
  World w = t::arena();
  Draw d;
  for (int i = 0; i < count; ++i) {
    w.add_tank_at(t::tank_params(), {d.in(-200, 200), d.in(-200, 200), d.in(0, 10)}, t::facing(0.6f, 0.8f));
  }
  w.tanks[5].removed = true;
  if (odd) {
    w.tanks[3].position = Vec3{kNan, 0, 0};
    w.tanks[4].position = Vec3{1e30f, 1e30f, 0};
    w.tanks[6].rotation.cols[0].x = kInf;
  }
  return w;
}

// Every question asked of `index` and of a closed index over the same world.
void expect_same_answers(const World& w, const broad::Index& index) {
  const broad::Index walk;
  ASSERT_FALSE(walk.is_open());
  // Random boxes, and a small one around every tank where it stands now.
  std::vector<Aabb> boxes = questions();
  for (const vehicle::Tank& tank : w.tanks) boxes.push_back({tank.position - Vec3{3, 3, 3}, tank.position + Vec3{3, 3, 3}});
  for (const Aabb& box : boxes) {
    SCOPED_TRACE(::testing::Message() << "box " << box.min.x << "," << box.min.y << " .. " << box.max.x << ","
                                      << box.max.y);
    EXPECT_EQ(index.tanks_overlapping(w, box), walk.tanks_overlapping(w, box));
    EXPECT_EQ(index.tanks_positioned_in(w, box), walk.tanks_positioned_in(w, box));
    // In any order, with repeats: the same tanks once sorted and each taken once.
    std::vector<uint32_t> any = index.tanks_positioned_in_any_order(w, box);
    std::sort(any.begin(), any.end());
    any.erase(std::unique(any.begin(), any.end()), any.end());
    EXPECT_EQ(any, walk.tanks_positioned_in(w, box));
    EXPECT_EQ(index.tanks_centred_in(w, box), walk.tanks_centred_in(w, box));
    EXPECT_EQ(index.triangles_overlapping(w, box), walk.triangles_overlapping(w, box));
  }
  for (std::size_t i = 0; i < w.tanks.size(); ++i) {
    if (w.tanks[i].removed) continue;
    const Aabb a = index.tank_box(w, i);
    const Aabb b = w.tanks[i].world_box();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
  }
  EXPECT_EQ(index.widest_flat_radius(w), walk.widest_flat_radius(w));
}

// The hull box the index gives is the box Tank::world_box gives, bit for bit, whichever tank
// steps and whatever pose and hull it is asked about: the stepping tank's entry answers only
// for the pose it was worked out from, and neither another place, a zero's sign, another
// tank's pose nor a larger hull at that pose gets it.
void expect_hull_boxes(World& w) {
  const auto computed = [](const data::TankGeometry& g, const geom::Mat3& rotation, Vec3 position) {
    return Aabb{g.box_min, g.box_max}.transformed(geom::Affine{rotation, position});
  };
  auto larger = std::make_shared<data::TankParams>(*t::tank_params());
  larger->geometry.box_max = larger->geometry.box_max * 3.0f;
  for (std::size_t i = 0; i < w.tanks.size(); ++i) {
    const vehicle::Tank& tank = w.tanks[i];
    if (!tank.params) continue;
    const vehicle::Tank& next = w.tanks[(i + 1) % w.tanks.size()];
    w.broad_phase.stepping(i);
    const data::TankGeometry& g = tank.params->geometry;
    Vec3 signed_zero = tank.position;
    signed_zero.z = signed_zero.z == 0.0f ? -signed_zero.z : signed_zero.z;
    const std::vector<std::pair<const data::TankGeometry*, std::pair<geom::Mat3, Vec3>>> asked{
        {&g, {tank.rotation, tank.position}},
        {&g, {tank.rotation, tank.position + Vec3{0.5f, 0.0f, 0.0f}}},
        {&g, {tank.rotation, signed_zero}},
        {&g, {next.rotation, next.position}},
        {&larger->geometry, {tank.rotation, tank.position}}};
    for (const auto& [geometry, pose] : asked) {
      const Aabb a = w.broad_phase.hull_box(*geometry, pose.first, pose.second);
      const Aabb b = computed(*geometry, pose.first, pose.second);
      EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
    }
    const Aabb own = w.broad_phase.hull_box(g, tank.rotation, tank.position);
    const Aabb world_box = tank.world_box();
    EXPECT_EQ(std::memcmp(&own, &world_box, sizeof own), 0) << i;
  }
}

void answers_as_the_walk(World w);
void kept_from_step_to_step(World w);

// Up to 64 tanks a question is answered from every entry in lanes, above that from the grid.
constexpr int kCrowds[] = {64, 100};

TEST(BroadPhase, OpenIndexAnswersAsTheWalk) {
  for (const int count : kCrowds) {
    for (const bool odd : {false, true}) {
      SCOPED_TRACE(::testing::Message() << count << " tanks, " << (odd ? "odd places" : "plain field"));
      answers_as_the_walk(crowd(odd, count));
    }
  }
}

void answers_as_the_walk(World w) {
  // Statics spread over the field, one of them far out.
  for (int i = 0; i < 12; ++i) {
    w.add_static(t::box_shape({-3, -3, 0}, {3, 3, 6}), t::at({-180.0f + 30.0f * static_cast<float>(i), 20.0f, 0}));
  }
  w.add_static(t::box_shape({-3, -3, 0}, {3, 3, 6}), t::at({1e30f, 0, 0}));
  w.broad_phase.open(w);
  ASSERT_TRUE(w.broad_phase.is_open());
  expect_same_answers(w, w.broad_phase);
  expect_hull_boxes(w);

  // Tanks moved in their steps: a short way within the margin, a long way out of their cells,
  // to a NaN place, back from far away; one removed and one taken out for its own step.
  const std::vector<std::pair<std::size_t, Vec3>> moves{
      {10, {1, 1, 0}}, {11, {150, -120, 0}}, {12, {kNan, kNan, 0}}, {4, {0, 0, 0}}, {13, {-190, 190, 3}}};
  for (const auto& [index, to] : moves) {
    w.tanks[index].position = to;
    w.broad_phase.moved(index, w.tanks[index]);
  }
  w.tanks[20].removed = true;
  expect_same_answers(w, w.broad_phase);
  // A tank added during the step.
  w.add_tank_at(t::tank_params(), {5, 5, 0}, t::facing(1, 0));
  expect_same_answers(w, w.broad_phase);
  w.broad_phase.close();

  // The next step keeps the entries of the tanks that stood still, so every change between the
  // steps must show: a tank put elsewhere, one turned, one given a type with a larger hull, a
  // zero's sign, and a tank dropped from the list, which moves every later one up a place.
  w.tanks[30].position = {-60, 40, 2};
  w.tanks[31].rotation = t::facing(1, 0);
  auto larger = std::make_shared<data::TankParams>(*w.tanks[32].params);
  larger->geometry.box_max = larger->geometry.box_max * 3.0f;
  w.tanks[32].params = larger;
  w.tanks[33].position.z = w.tanks[33].position.z == 0.0f ? -0.0f : 0.0f;
  w.tanks.erase(w.tanks.begin() + 2);
  w.broad_phase.open(w);
  expect_same_answers(w, w.broad_phase);
  expect_hull_boxes(w);
  w.broad_phase.close();
  expect_hull_boxes(w);  // closed: every box is worked out
}

TEST(BroadPhase, AGridKeptFromStepToStepAnswersAsTheWalk) {
  for (const int count : kCrowds) {
    SCOPED_TRACE(::testing::Message() << count << " tanks");
    kept_from_step_to_step(crowd(false, count));
  }
}

void kept_from_step_to_step(World w) {
  // Tanks drift a little each step and keep their cells, so the grid is kept; some drive
  // across cells or out of the field, are put elsewhere between steps, turn NaN, and the list
  // changes: one tank dropped and another added (as many as before), then one more added (64
  // tanks become 65, past the lanes).
  Draw d;
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(::testing::Message() << "step " << step);
    w.broad_phase.open(w);
    expect_same_answers(w, w.broad_phase);
    for (std::size_t i = 0; i < w.tanks.size(); ++i) {
      vehicle::Tank& tank = w.tanks[i];
      if (i % 7 == 0) {
        tank.position += Vec3{6.0f, -4.0f, 0.0f};  // across the cells within a few steps
      } else {
        tank.position += Vec3{d.in(-0.5f, 0.5f), d.in(-0.5f, 0.5f), 0.0f};
      }
      if (i == 9) tank.position.x += 40.0f;  // out of the field
      w.broad_phase.moved(i, tank);
    }
    expect_same_answers(w, w.broad_phase);
    expect_hull_boxes(w);
    w.broad_phase.close();
    if (step == 10) w.tanks[20].position = {150, -150, 0};
    if (step == 12) w.tanks[21].position.y = kNan;
    if (step == 14) w.tanks[21].position = {0, 0, 0};
    if (step == 20) {
      w.tanks.erase(w.tanks.begin() + 25);
      w.add_tank_at(t::tank_params(), {-100, 100, 0}, t::facing(1, 0));
    }
    if (step == 30) w.add_tank_at(t::tank_params(), {100, 100, 0}, t::facing(1, 0));
  }
}

TEST(BroadPhase, TrianglesAnswerAsTheWalkWhateverTheStaticsSpan) {
  // Boxes away from all the statics meet none of them; the statics lie together, stretch to
  // the far field, or have triangles that are not finite, the first ones filed among them.
  struct Box {
    Vec3 min;
    Vec3 max;
    Vec3 place;
  };
  const Vec3 low{-3, -3, 0};
  const Vec3 high{3, 3, 6};
  const std::vector<std::pair<const char*, std::vector<Box>>> layouts{
      {"together", {{low, high, {0, 0, 0}}, {low, high, {20, -10, 0}}, {low, high, {-15, 5, 2}}}},
      {"one far out", {{low, high, {0, 0, 0}}, {low, high, {1e30f, 0, 0}}}},
      {"NaN first", {{{-3, -3, kNan}, {3, 3, kNan}, {0, 0, 0}}, {low, high, {40, 40, 0}}}},
      {"an infinite corner first", {{low, {3, kInf, 6}, {0, 0, 0}}, {low, high, {40, 40, 0}}}},
      {"none", {}},
  };
  for (const auto& [name, statics] : layouts) {
    SCOPED_TRACE(name);
    World w = crowd(false);
    w.statics.clear();
    for (const Box& b : statics) w.add_static(t::box_shape(b.min, b.max), t::at(b.place));
    w.broad_phase.open(w);
    const broad::Index walk;
    std::vector<Aabb> boxes = questions();
    boxes.push_back({{37, 37, 6}, {37, 37, 6}});  // touching a corner of the last box
    boxes.push_back({{36.5f, 36.5f, 7}, {36.99f, 36.99f, 8}});
    boxes.push_back({{-1, 100, 1}, {1, 101, 2}});  // on the infinite corner's side
    for (const Aabb& box : boxes) {
      EXPECT_EQ(w.broad_phase.triangles_overlapping(w, box), walk.triangles_overlapping(w, box))
          << box.min.x << "," << box.min.y << "," << box.min.z << " .. " << box.max.x << "," << box.max.y << ","
          << box.max.z;
    }
    w.broad_phase.close();
  }
}

TEST(BroadPhase, StaticsChangedBetweenStepsAreFiledAgain) {
  World w = t::arena();
  for (int i = 0; i < 20; ++i) w.add_tank_at(t::tank_params(), {10.0f * static_cast<float>(i), 0, 0}, t::facing(0, 1));
  w.broad_phase.open(w);
  w.broad_phase.close();
  // The same number of statics, each a box of the same size, elsewhere.
  w.statics.clear();
  w.add_static(t::box_shape({-5, -5, 0}, {5, 5, 10}), t::at({60, 0, 0}));
  w.broad_phase.open(w);
  const Aabb near_new{{55, -1, 0}, {56, 1, 1}};
  const broad::Index walk;
  EXPECT_FALSE(w.broad_phase.triangles_overlapping(w, near_new).empty());
  EXPECT_EQ(w.broad_phase.triangles_overlapping(w, near_new), walk.triangles_overlapping(w, near_new));
  EXPECT_TRUE(w.broad_phase.triangles_overlapping(w, {{-46, -1, 0}, {-44, 1, 1}}).empty());
  w.broad_phase.close();
}

}  // namespace
}  // namespace bv_game
