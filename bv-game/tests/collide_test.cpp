#include "bv_game/testing/scenario.hpp"

#include "bv_game/bot.hpp"
#include "bv_game/collide.hpp"
#include "bv_game/world.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <variant>

namespace bv_game {
namespace {

namespace t = bv_game::testing;
using geom::Mat3;
using geom::Vec3;
using world::World;

std::shared_ptr<const data::TankParams> params_with_bounce(float tank_bounce, float static_bounce) {
  auto p = std::make_shared<data::TankParams>(*t::tank_params());
  p->bounce_tank = tank_bounce;
  p->bounce_static = static_bounce;
  return p;
}

// Moves a tank of the world from `from` to `to` (same rotation) at `velocity` and runs the
// collision test as the tank step would.
bool move_tank(World& w, TankId id, Vec3 from, Vec3 to, Vec3 velocity) {
  world::Tank& tank = *w.tank(id);
  tank.position = to;
  tank.velocity = velocity;
  return collide::check_collisions(w, tank, from, tank.rotation);
}

using bv_game::testing::events_of;

TEST(Collisions, MoveThroughEmptySpaceKeepsTheNewPose) {
  World w = t::arena();
  const TankId id = w.add_tank_at(t::tank_params(), Vec3{0, 0, 0}, Mat3{});
  EXPECT_TRUE(move_tank(w, id, Vec3{0, 0, 0}, Vec3{0, 1.5f, 0}, Vec3{0, 40, 0}));
  EXPECT_EQ(w.tank(id)->position, (Vec3{0, 1.5f, 0}));
  EXPECT_EQ(w.tank(id)->velocity, (Vec3{0, 40, 0}));
  EXPECT_TRUE(w.events.empty());
}

TEST(Collisions, HeadOnIntoAWallStopsAtTheLastFreeEighthAndBouncesOff) {
  // The arena's box spans x -45..-35; the tank's box reaches 1.3 ahead of its origin.
  World w = t::arena();
  const TankId id = w.add_tank_at(params_with_bounce(0.5f, 0.5f), Vec3{-33, 0, 1}, t::facing(-1, 0));
  // Eighths of 0.2: the box front is at -34.9 after three and -35.1 after four.
  EXPECT_TRUE(move_tank(w, id, Vec3{-33, 0, 1}, Vec3{-34.6f, 0, 1}, Vec3{-50, 0, 0}));
  const world::Tank& tank = *w.tank(id);
  EXPECT_NEAR(tank.position.x, -33.6f, 1e-5f);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(tank.rotation.at(r, c), t::facing(-1, 0).at(r, c), 1e-6f);
  }
  EXPECT_NEAR(tank.velocity.x, 25.0f, 1e-4f);  // loses 1.5 x its normal speed
  const auto hits = events_of<world::event::Collided>(w);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].tank, id);
  EXPECT_EQ(hits[0].target, world::HitTarget{world::hit::Static{0}});
  EXPECT_NEAR(hits[0].speed, 100.0f, 1e-3f);
}

TEST(Collisions, ATankCanBackOutOfAWallItOverlapsButNotDriveDeeper) {
  World w = t::arena();
  const TankId id = w.add_tank_at(t::tank_params(), Vec3{-35.5f, 0, 1}, Mat3{});
  w.tank(id)->bot = std::make_unique<ai::Bot>();
  // Backing out: the face it overlaps points along the motion and never blocks.
  EXPECT_TRUE(move_tank(w, id, Vec3{-35.5f, 0, 1}, Vec3{-35.0f, 0, 1}, Vec3{15, 0, 0}));
  EXPECT_EQ(w.tank(id)->position, (Vec3{-35.0f, 0, 1}));
  EXPECT_FALSE(w.tank(id)->bot->stuck);
  // Pushing in: blocked from the start, it stays put and its brain learns it is stuck.
  EXPECT_FALSE(move_tank(w, id, Vec3{-35.0f, 0, 1}, Vec3{-35.5f, 0, 1}, Vec3{-15, 0, 0}));
  EXPECT_EQ(w.tank(id)->position, (Vec3{-35.0f, 0, 1}));
  EXPECT_TRUE(w.tank(id)->bot->stuck);
  EXPECT_GT(w.tank(id)->velocity.x, 0.0f);
}

TEST(Collisions, ClosingTanksSwapOrStopTheirNormalSpeeds) {
  struct Case {
    float e;
    float a_after;
    float b_after;
  };
  const float s = 10.0f;
  for (const Case c : {Case{1.0f, -s, s}, Case{0.0f, 0.0f, 0.0f}, Case{0.5f, -0.5f * s, 0.5f * s}}) {
    World w = t::arena();
    const auto params = params_with_bounce(c.e, 0.5f);
    const TankId a = w.add_tank_at(params, Vec3{0, 0, 0}, Mat3{});
    const TankId b = w.add_tank_at(params, Vec3{4, 0, 0}, Mat3{});
    w.tank(b)->velocity = Vec3{-s, 0, 0};
    // Centres 4 apart, radii 1.84 each: contact after six of eight steps of 0.0625.
    EXPECT_TRUE(move_tank(w, a, Vec3{0, 0, 0}, Vec3{0.5f, 0, 0}, Vec3{s, 0, 0})) << "e " << c.e;
    EXPECT_NEAR(w.tank(a)->position.x, 0.3125f, 1e-6f);
    EXPECT_NEAR(w.tank(a)->velocity.x, c.a_after, 1e-5f) << "e " << c.e;
    EXPECT_NEAR(w.tank(b)->velocity.x, c.b_after, 1e-5f) << "e " << c.e;
    const auto hits = events_of<world::event::Collided>(w);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].target, world::HitTarget{world::hit::Tank{b}});
    EXPECT_NEAR(hits[0].speed, 2 * s, 1e-4f);
  }
}

TEST(Collisions, AReplicatedTankIsNotPushed) {
  World w = t::arena();
  const TankId a = w.add_tank_at(t::tank_params(), Vec3{0, 0, 0}, Mat3{});
  const TankId b = w.add_tank_at(t::tank_params(), Vec3{4, 0, 0}, Mat3{});
  w.tank(b)->replicated = true;
  move_tank(w, a, Vec3{0, 0, 0}, Vec3{0.5f, 0, 0}, Vec3{10, 0, 0});
  EXPECT_EQ(w.tank(b)->velocity, Vec3{});
  // e = 0.5: the moving tank gives up (1 + e) / 2 of the closing speed, as if b took the rest.
  EXPECT_NEAR(w.tank(a)->velocity.x, 2.5f, 1e-5f);
}

TEST(Collisions, CorpsesStopBlockingOnceFaded) {
  for (const float age : {1.0f, 31.0f}) {  // corpse_fade_time is 30
    World w = t::arena();
    const TankId a = w.add_tank_at(t::tank_params(), Vec3{0, 0, 0}, Mat3{});
    const TankId b = w.add_tank_at(t::tank_params(), Vec3{4, 0, 0}, Mat3{});
    w.tank(b)->corpse = true;
    w.tank(b)->corpse_age = age;
    const bool moved = move_tank(w, a, Vec3{0, 0, 0}, Vec3{0.5f, 0, 0}, Vec3{10, 0, 0});
    EXPECT_TRUE(moved);
    const bool faded = age > 30.0f;
    EXPECT_EQ(w.tank(a)->position.x, faded ? 0.5f : 0.3125f) << "age " << age;
    EXPECT_EQ(w.events.empty(), faded) << "age " << age;
  }
}

TEST(Collisions, PadShapesBlockOnlyWhileOnAndPickUpsNever) {
  enum class Pad { BoostOn, BoostOff, PickUp };
  for (const Pad kind : {Pad::BoostOn, Pad::BoostOff, Pad::PickUp}) {
    World w = t::arena();
    // The pad's collision plate spans x 9..11 and z 0..0.5.
    const TriggerId pad = kind == Pad::PickUp ? w.add_power_up("pad", t::at({10, 0, 0}), t::pad_shape(), t::power_up())
                                              : w.add_boost("pad", t::at({10, 0, 0}), t::pad_shape(), t::boost());
    if (kind == Pad::BoostOff) w.trigger(pad)->on = false;
    const TankId id = w.add_tank_at(t::tank_params(), Vec3{7, 0, 0.2f}, Mat3{});
    w.events.clear();
    move_tank(w, id, Vec3{7, 0, 0.2f}, Vec3{8.5f, 0, 0.2f}, Vec3{40, 0, 0});
    const bool blocks = kind == Pad::BoostOn;
    EXPECT_EQ(w.tank(id)->position.x < 8.5f, blocks) << static_cast<int>(kind);
    EXPECT_EQ(events_of<world::event::Collided>(w).size(), blocks ? 1u : 0u) << static_cast<int>(kind);
  }
}

struct FlagFight {
  World w = t::arena();
  TankId a{};
  TankId b{};
  FlagId flag{};
};

// Tank a drives hard into tank b; `carrier` (a or b) holds the arena's one flag.
FlagFight flag_fight(bool a_carries, bool authoritative, float speed) {
  FlagFight f;
  f.w.config.authoritative = authoritative;
  f.a = f.w.add_tank_at(t::tank_params(), Vec3{0, 0, 0}, Mat3{});
  f.b = f.w.add_tank_at(t::tank_params(), Vec3{4, 0, 0}, Mat3{});
  f.flag = f.w.add_flag(t::flag(), Vec3{50, 50, 1});
  carry::mount_at(f.w, 0, *f.w.tank(a_carries ? f.a : f.b));
  f.w.events.clear();
  move_tank(f.w, f.a, Vec3{0, 0, 0}, Vec3{0.5f, 0, 0}, Vec3{speed, 0, 0});
  return f;
}

TEST(Collisions, AHardHitKnocksTheMovingCarriersFlagLoose) {
  // J = speed x 1.5 / 2 with e = 0.5; hard_tank_collision_speed is 100.
  FlagFight f = flag_fight(true, true, 200.0f);
  EXPECT_FALSE(f.w.tank(f.a)->carried_flag);
  const world::Flag& flag = *f.w.flag(f.flag);
  EXPECT_FALSE(flag.carrier);
  EXPECT_EQ(flag.last_carrier, f.a);
  EXPECT_EQ(flag.pickup_block, 30);
  EXPECT_FALSE(flag.resting);
  const auto drops = events_of<world::event::FlagDropped>(f.w);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].carrier, f.a);
  // Events: the drop before the collision report.
  EXPECT_TRUE(std::holds_alternative<world::event::Collided>(f.w.events.back()));

  FlagFight soft = flag_fight(true, true, 100.0f);  // J = 75
  EXPECT_TRUE(soft.w.tank(soft.a)->carried_flag);
}

TEST(Collisions, AHardHitKnocksTheOthersFlagLooseOnlyOnAnAuthoritativeWorld) {
  FlagFight f = flag_fight(false, true, 200.0f);
  EXPECT_FALSE(f.w.tank(f.b)->carried_flag);
  EXPECT_EQ(f.w.flag(f.flag)->last_carrier, f.b);
  const auto drops = events_of<world::event::FlagDropped>(f.w);
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].carrier, f.b);

  FlagFight client = flag_fight(false, false, 200.0f);
  EXPECT_TRUE(client.w.tank(client.b)->carried_flag);
  EXPECT_TRUE(events_of<world::event::FlagDropped>(client.w).empty());
  EXPECT_LT(client.w.tank(client.a)->velocity.x, 200.0f);  // the tanks still bounce
  EXPECT_GT(client.w.tank(client.b)->velocity.x, 0.0f);
}

}  // namespace
}  // namespace bv_game
