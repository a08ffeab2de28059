// Flags in the world step: riding on the carrier, falling loose when the carrier is gone, the
// pick-up block, terrain and wall bounces, rest and the unstuck kick, and the play-area bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "bv_base/angle.hpp"
#include "bv_game/data.hpp"
#include "bv_game/carry.hpp"
#include "bv_game/world.hpp"
#include "bv_game/testing/scenario.hpp"

namespace bv_game::world {
namespace {

using bv_assets::math::length;

std::shared_ptr<data::FlagParams> ball() {
  auto p = std::make_shared<data::FlagParams>();
  p->bounce_terrain = 0.5f;
  p->friction_terrain = 0.25f;
  return p;
}

HeightField flat_ground() { return HeightField(std::vector<float>(16 * 16, 0.0f), 16, 8.0f); }

// A wall in the plane x = 5 facing -x.
std::shared_ptr<const StaticShape> wall() {
  auto s = std::make_shared<StaticShape>();
  s->triangles = {geom::Triangle{Vec3{5, -10, -10}, Vec3{5, -10, 10}, Vec3{5, 10, -10}},
                  geom::Triangle{Vec3{5, 10, 10}, Vec3{5, 10, -10}, Vec3{5, -10, 10}}};
  s->bounds = geom::Aabb{{5, -10, -10}, {5, 10, 10}};
  return s;
}

template <typename T>
std::size_t count_of(const World& w) {
  std::size_t n = 0;
  for (const Event& e : w.events) n += std::holds_alternative<T>(e) ? 1 : 0;
  return n;
}

TEST(CarriedFlag, RidesAtTheCarriersScrumNode) {
  World w;
  const Mat3 quarter = Mat3::from_cols({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
  auto params = std::make_shared<const data::TankParams>();
  ASSERT_TRUE(params->geometry.scrum);
  const TankId carrier = w.add_tank_at(params, {10, 20, 1}, quarter);
  Tank& t = *w.tank(carrier);
  t.turret_yaw = 0.4f;
  t.turret_pitch = -0.2f;
  t.velocity = {1, 2, 3};
  const FlagId id = w.add_flag(ball(), {0, 0, 0});
  Flag& f = *w.flag(id);
  f.carrier = carrier;
  f.resting = true;
  f.pickup_block = 10;
  w.area = Area{-1, -1, 2, 2};  // the carrier stands outside: a carried flag is never out
  w.events.clear();

  carry::step(w);
  const Vec3 scrum = params->geometry.posed_node(*params->geometry.scrum, *params, 0.4f, -0.2f).translation;
  EXPECT_EQ(f.position, (quarter * scrum + Vec3{10, 20, 1}));
  EXPECT_EQ(f.velocity, (Vec3{1, 2, 3}));
  EXPECT_FALSE(f.resting);
  EXPECT_EQ(f.pickup_block, 10) << "the block counts only while loose";
  EXPECT_TRUE(w.events.empty());

  // A tank shape without the scrum node carries the flag 2 units above its origin.
  auto bare = std::make_shared<data::TankParams>();
  bare->geometry.scrum.reset();
  const TankId other = w.add_tank_at(bare, {-4, 0, 0}, quarter);
  f.carrier = other;
  carry::step(w);
  EXPECT_EQ(f.position, (Vec3{-4, 0, 2}));
}

TEST(CarriedFlag, FallsLooseSilentlyWhenTheCarrierIsGone) {
  World w;
  const TankId removed = w.add_tank_at(std::make_shared<const data::TankParams>(), {}, Mat3::identity());
  w.tank(removed)->removed = true;
  for (const TankId carrier : {removed, TankId{999}}) {
    const FlagId id = w.add_flag(ball(), {0, 0, 50});
    Flag& f = *w.flag(id);
    f.carrier = carrier;
    f.last_carrier = TankId{7};
    f.pickup_block = 10;
    w.events.clear();
    carry::step(w);
    EXPECT_FALSE(f.carrier);
    EXPECT_TRUE(w.events.empty()) << "no drop report";
    // It went on as a loose flag in the same step: the block counted, the flag fell.
    EXPECT_EQ(f.pickup_block, 9);
    EXPECT_EQ(f.last_carrier, TankId{7});
    EXPECT_LT(f.position.z, 50.0f);
    EXPECT_FLOAT_EQ(f.velocity.z, -0.32f);
  }
}

TEST(LooseFlag, LastCarrierIsForgottenWhenTheBlockReachesZero) {
  // The block is read after this step's count: a block of 1 frees the flag for its last
  // carrier in this very step.
  struct Case {
    int32_t block;
    int32_t after;
    bool keeps_last_carrier;
  };
  for (const Case c : {Case{3, 2, true}, Case{2, 1, true}, Case{1, 0, false}, Case{0, 0, false}}) {
    World w;  // no terrain: the flag stays in the air
    Flag& f = *w.flag(w.add_flag(ball(), {0, 0, 10}));
    f.last_carrier = TankId{3};
    f.pickup_block = c.block;
    carry::step(w);
    EXPECT_EQ(f.pickup_block, c.after) << c.block;
    EXPECT_EQ(f.last_carrier.has_value(), c.keeps_last_carrier) << c.block;
  }
}

TEST(LooseFlag, TouchingTheGroundForgetsTheLastCarrierDuringTheBlock) {
  World w(flat_ground());
  Flag& f = *w.flag(w.add_flag(ball(), {0, 0, 0.3f}));
  f.velocity = {4, 0, -20};
  f.last_carrier = TankId{3};
  f.pickup_block = 20;
  carry::step(w);
  EXPECT_EQ(f.pickup_block, 19);
  EXPECT_FALSE(f.last_carrier);
  // Bounced: the ground keeps 1 - friction of the sliding speed and returns "bounce_terrain"
  // of the normal speed (20 + one step of gravity).
  EXPECT_FLOAT_EQ(f.position.z, 0.0f);
  EXPECT_FLOAT_EQ(f.velocity.x, 3.0f);
  EXPECT_FLOAT_EQ(f.velocity.z, 10.16f);
  EXPECT_FALSE(f.resting);
}

TEST(LooseFlag, ComesToRestOnTheGround) {
  World w(flat_ground());
  auto params = ball();
  params->bounce_terrain = 0.0f;
  Flag& f = *w.flag(w.add_flag(params, {0, 0, 0.5f}));
  f.rest_counter = 17;
  int steps = 0;
  while (!f.resting && steps < 100) {
    carry::step(w);
    ++steps;
  }
  ASSERT_TRUE(f.resting);
  EXPECT_EQ(f.velocity, Vec3{});
  EXPECT_EQ(f.rest_counter, 0);
  EXPECT_FLOAT_EQ(f.position.z, 0.0f);
}

TEST(LooseFlag, BouncesOffWallsButNotOffSwitchedOffPads) {
  struct Case {
    const char* what;
    bool pad;
    bool pad_on;
    const char* kind;
    float x;
    float vx;
  };
  // From x = 4 at 40 units/s the box (half size 0.5) would reach past the wall at x = 5:
  // it stops at the last free eighth (3/8 of the move) and bounces back with half its speed.
  const std::vector<Case> cases{
      {"mission static", false, true, "", 4.48f, -20.0f},
      {"pick-up pad", true, true, "health", 4.48f, -20.0f},
      {"switched-off pad", true, false, "", 5.28f, 40.0f},
  };
  for (const Case& c : cases) {
    World w;
    w.gravity = 0.0f;
    if (c.pad) {
      data::TriggerShape shape;
      shape.collision = wall();
      auto params = std::make_shared<data::PowerUpParams>();
      params->kind = c.kind;
      const TriggerId pad = w.add_power_up("Pad", Affine{}, shape, params);
      w.trigger(pad)->on = c.pad_on;
      w.trigger(pad)->off_until = 1'000'000;
    } else {
      w.add_static(wall(), Affine{});
    }
    Flag& f = *w.flag(w.add_flag(ball(), {4, 0, 0}));
    f.velocity = {40, 0, 0};
    carry::step(w);
    EXPECT_FLOAT_EQ(f.position.x, c.x) << c.what;
    EXPECT_FLOAT_EQ(f.velocity.x, c.vx) << c.what;
  }
}

// A flag that has rested for 31 steps (992 ms) at (x, y).
Flag& resting_flag(World& w, float x, float y) {
  Flag& f = *w.flag(w.add_flag(ball(), {x, y, 0}));
  f.resting = true;
  f.rest_counter = 31;
  return f;
}

TEST(RestingFlag, IsKickedUpwardOnceItHasRestedLongerThanTheUnstuckTime) {
  World w;
  Flag& f = resting_flag(w, 0, 0);
  f.rest_counter = 30;
  carry::step(w);
  EXPECT_TRUE(f.resting) << "31 x 32 = 992 ms is not past 1000 ms";
  const int32_t aux = w.rng_aux;
  carry::step(w);
  EXPECT_FALSE(f.resting);
  EXPECT_NE(w.rng_aux, aux);
  EXPECT_NEAR(length(f.velocity), 5.0f, 1e-4f);
  EXPECT_GE(f.velocity.z / length(f.velocity), std::cos(45.0f * bv_base::angle::kDegToRad) - 1e-5f);
}

TEST(RestingFlag, FarFromTheMiddleTheKickPointsBack) {
  struct Case {
    float x, y;
    float sign_x, sign_y;  // required sign of the kick's components; 0: either
  };
  const std::vector<Case> cases{
      {200, -300, -1, 1}, {-160, 20, 1, -1}, {20, 151, -1, -1}, {100, -100, 0, 0}};
  for (const Case& c : cases) {
    bool both_signs_x = false;
    for (int32_t seed = 1; seed <= 40; ++seed) {
      World w;
      w.rng_aux = seed * 7919;
      Flag& f = resting_flag(w, c.x, c.y);
      carry::step(w);
      ASSERT_FALSE(f.resting);
      if (c.sign_x != 0) {
        EXPECT_GE(f.velocity.x * c.sign_x, 0.0f) << c.x << "," << c.y;
        EXPECT_GE(f.velocity.y * c.sign_y, 0.0f) << c.x << "," << c.y;
      } else if (f.velocity.x > 0.0f) {
        both_signs_x = true;
      }
    }
    if (c.sign_x == 0) {
      EXPECT_TRUE(both_signs_x) << "near the middle the kick goes any way";
    }
  }
}

TEST(RestingFlag, NonAuthoritativeWorldNeverKicksOrReports) {
  World w;
  w.config.authoritative = false;
  w.area = Area{0, 0, 10, 10};
  Flag& f = resting_flag(w, 500, 500);
  const int32_t aux = w.rng_aux;
  for (int i = 0; i < 10; ++i) carry::step(w);
  EXPECT_TRUE(f.resting);
  EXPECT_EQ(f.rest_counter, 41);
  EXPECT_EQ(w.rng_aux, aux);
  EXPECT_TRUE(w.events.empty());
}

TEST(FlagBounds, OutsideTheAreaMarginOrBelowTheFloor) {
  struct Case {
    Vec3 position;
    bool out;
  };
  // Area from (100, 200), 50 wide and 60 deep; the margin is 5 on every side.
  const std::vector<Case> cases{
      {{155.0f, 230, 0}, true},  {{154.9f, 230, 0}, false}, {{95.0f, 230, 0}, true},
      {{95.1f, 230, 0}, false},  {{120, 265.0f, 0}, true},  {{120, 264.9f, 0}, false},
      {{120, 195.0f, 0}, true},  {{120, 230, -100.0f}, true}, {{120, 230, -99.9f}, false},
  };
  for (const Case& c : cases) {
    World w;
    w.area = Area{100, 200, 50, 60};
    Flag& f = resting_flag(w, c.position.x, c.position.y);
    f.position.z = c.position.z;
    f.rest_counter = 0;
    carry::step(w);
    carry::step(w);
    EXPECT_EQ(count_of<event::FlagOutOfBounds>(w), c.out ? 2u : 0u)
        << c.position.x << "," << c.position.y << "," << c.position.z;
    EXPECT_EQ(f.position, c.position) << "the world does not move it back";
  }

  // Without an area only the floor counts; a replicated loose flag is not the world's to judge.
  World w;
  resting_flag(w, 1e6f, 0).rest_counter = 0;
  Flag& copy = *w.flag(w.add_flag(ball(), {0, 0, -500}));
  copy.replicated = true;
  carry::step(w);
  EXPECT_EQ(count_of<event::FlagOutOfBounds>(w), 0u);
  EXPECT_EQ(copy.position, (Vec3{0, 0, -500}));
}

// The arena's ball (bounce_terrain 0.3, friction 0.2, unstuck after 1000 ms).
TEST(ScenarioFlag, BallSettlesOnFlatGroundAndIsKickedLooseAfterTheUnstuckTime) {
  testing::Scenario s = testing::scenario();
  World& w = s.world;
  Flag& ball = *w.flag(s.flag);
  int steps = 0;
  while (!ball.resting && steps < 200) {
    carry::step(w);
    ++steps;
  }
  ASSERT_TRUE(ball.resting);
  EXPECT_FLOAT_EQ(ball.position.z, 0.0f);
  int rested = 0;
  while (ball.resting && rested < 100) {
    carry::step(w);
    ++rested;
  }
  EXPECT_EQ(rested, 32) << "kicked in the first step past 1000 ms of rest";
  EXPECT_NEAR(length(ball.velocity), 5.0f, 1e-4f);
  EXPECT_GT(ball.velocity.z, 0.0f);
}

TEST(ScenarioFlag, BallDroppedOnTheRampBouncesDownhill) {
  testing::Scenario s = testing::scenario();
  World& w = s.world;
  Flag& ball = *w.flag(s.flag);
  w.set_flag_position(s.flag, {48, 0, 6});  // the ramp is 4 high here
  bool touched = false;
  for (int step = 0; step < 100 && !touched; ++step) {
    const float vz = ball.velocity.z;
    carry::step(w);
    touched = ball.velocity.z > vz;
  }
  ASSERT_TRUE(touched);
  EXPECT_LT(ball.velocity.x, 0.0f) << "the slope rises toward +x";
  EXPECT_GT(ball.velocity.z, 0.0f);
  EXPECT_FLOAT_EQ(ball.position.z, w.height_field->height(ball.position.x, ball.position.y));
}

TEST(ScenarioFlag, BallThrownAtTheBoxBouncesOffItsSide) {
  testing::Scenario s = testing::scenario();
  World& w = s.world;
  Flag& ball = *w.flag(s.flag);
  w.set_flag_position(s.flag, {-30, 0, 5});
  ball.velocity = {-40, 0, 0};
  for (int step = 0; step < 10 && ball.velocity.x < 0.0f; ++step) {
    carry::step(w);
    EXPECT_GE(ball.position.x, -34.5f) << "never inside the box side at x = -35";
  }
  EXPECT_FLOAT_EQ(ball.velocity.x, 20.0f) << "half of the speed comes back";
}

}  // namespace
}  // namespace bv_game::world
