/*
 * Pins down what a single World::tick does and in what order, by building small worlds, ticking
 * them and reading the returned events and the object lists. The returned list starts with events
 * that were already waiting in the world, then those of the tank step, and the waiting list is
 * left empty. Shots made in the tank step move within the same tick, while volcano rocks wait for
 * the next one. The clock moves on by 32 in a tick, so a time stamped during it equals the clock
 * read beforehand.
 */
#include "bv_game/testing/scenario.hpp"

#include "bv_game/world.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace bv_game {
namespace {

using geom::Vec3;
using vehicle::Move;
using world::Event;
using world::World;
namespace ev = world::event;
namespace t = testing;

// Adds 1 for an event whose variant holds T and 0 for the rest, so an empty list gives 0.
template <typename T>
std::size_t count_of(const std::vector<Event>& events) {
  std::size_t n = 0;
  for (const Event& e : events) n += std::holds_alternative<T>(e) ? 1 : 0;
  return n;
}

// Gives the tank rounds of the plain shell and steps until its reload has passed.
void arm(World& w, TankId id) {
  // From clock 0 the loop runs seven ticks and stops at 224, the first multiple of 32 above 200.
  w.set_projectile(id, t::shell());
  while (w.clock <= 200) w.tick();
}

TEST(WorldStep, EmptyWorldOnlyAdvancesItsClock) {
  World w;
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(w.tick().empty());
    EXPECT_EQ(w.clock, 32 * i);
  }
  // Unchanged seeds show that stepping an empty world makes no random draw, which would shift the
  // draws of everything that follows.
  EXPECT_EQ(w.rng, rng::kWorldSeed);
  EXPECT_EQ(w.rng_aux, rng::kAuxSeed);
  EXPECT_EQ(w.next_id, 1u);
  EXPECT_TRUE(w.lagcomp.history.empty());
  EXPECT_TRUE(w.events.empty());
}

TEST(WorldStep, EventsPushedBeforeTheTickComeFirst) {
  World w = t::arena();
  const TankId gone = w.add_tank_at(t::tank_params(), {60, -60, 20}, geom::Mat3{});
  // A tank on a pad that switches off when entered: the tank step reports two events.
  const TriggerId pad = w.add_power_up("health", t::at({0, 0, 0}), t::pad_shape(), t::power_up());
  const TankId stays = w.add_tank_at(t::tank_params(), {0, 0, 0}, geom::Mat3{});
  // The removal only marks the tank and queues its event; the tick then hands the event out and
  // drops the tank from the list.
  w.remove_tank(gone);
  const auto events = w.tick();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], Event(ev::TankRemoved{gone}));
  EXPECT_EQ(events[1], Event(ev::PowerUpEntered{"health_pad", pad, stays}));
  EXPECT_EQ(events[2], Event(ev::PowerUpSwitched{pad, false}));
  ASSERT_EQ(w.tanks.size(), 1u);
  EXPECT_EQ(w.tanks[0].id, stays);
  EXPECT_TRUE(w.events.empty());
}

TEST(WorldStep, TankRemovedDuringTheLoopLeavesTheOthersSteppedOnce) {
  World w = t::arena();
  const TankId corpse = w.add_tank_at(t::tank_params(), {0, -40, 0}, geom::Mat3{});
  const TankId b = w.add_tank_at(t::tank_params(), {0, 0, 0}, geom::Mat3{});
  const TankId c = w.add_tank_at(t::tank_params(), {0, 40, 0}, geom::Mat3{});
  // A corpse past its fade removes itself in its own step.
  vehicle::Tank& dead = *w.tank(corpse);
  dead.corpse = true;
  // One more than fade time plus fade speed puts the age past the end of the fade already in the
  // first step.
  dead.corpse_age = dead.params->fx.corpse_fade_time + dead.params->fx.corpse_fade_speed + 1.0f;
  // A step takes one off this counter: 2 afterwards means stepped once, 3 would mean skipped and 1
  // stepped twice. The corpse stands before both tanks in the list, so its removal could upset the
  // loop over them.
  w.tank(b)->boost_ticks = 3;
  w.tank(c)->boost_ticks = 3;
  const auto events = w.tick();
  EXPECT_EQ(count_of<ev::TankRemoved>(events), 1u);
  ASSERT_EQ(w.tanks.size(), 2u);
  EXPECT_EQ(w.tanks[0].id, b);
  EXPECT_EQ(w.tanks[1].id, c);
  EXPECT_EQ(w.tanks[0].boost_ticks, 2);
  EXPECT_EQ(w.tanks[1].boost_ticks, 2);
}

TEST(WorldStep, ReplicatedTanksAreNotStepped) {
  World w = t::arena();
  // At height 30 a stepped tank would start to fall, so the unchanged position proves that the
  // step was skipped.
  const TankId id = w.add_tank_at(t::tank_params(), {0, 0, 30}, geom::Mat3{});
  w.tank(id)->replicated = true;
  w.tank(id)->boost_ticks = 4;
  w.tick();
  EXPECT_EQ(w.tank(id)->position, (Vec3{0, 0, 30}));
  EXPECT_EQ(w.tank(id)->boost_ticks, 4);
}

TEST(WorldStep, ShotFiredInTheTankStepAlreadyFliesThatStep) {
  World w = t::arena();
  const TankId id = w.add_tank_at(t::tank_params(), {0, 0, 0}, geom::Mat3{});
  arm(w, id);
  // Read before the tick, because the tick advances the clock while the shot carries the time at
  // which the step began.
  const int64_t fire_time = w.clock;
  Move m;
  m.fire = true;
  w.set_move(id, m);
  const auto events = w.tick();
  ASSERT_EQ(count_of<ev::Fired>(events), 1u);
  ASSERT_EQ(w.projectiles.size(), 1u);
  const auto& p = w.projectiles[0];
  EXPECT_EQ(p.spawn_time, fire_time);
  EXPECT_NE(p.position, p.prev_position);
  EXPECT_EQ(p.prev_position, w.tanks[0].muzzle().translation);
}

TEST(WorldStep, LagCompensatedShotIsForgottenOnceItsProjectileExplodes) {
  World w = t::arena();
  const TankId id = w.add_tank_at(t::tank_params(), {0, 0, 0}, geom::Mat3{});
  arm(w, id);
  // The latency entry is set before firing, since the shot is registered for compensation in the
  // tick that fires it.
  w.lagcomp.latency[id] = 3.0f;
  Move m;
  m.fire = true;
  w.set_move(id, m);
  w.tick();
  ASSERT_EQ(w.projectiles.size(), 1u);
  const ProjectileId shot = w.projectiles[0].id;
  EXPECT_TRUE(w.lagcomp.shots.contains(shot));
  EXPECT_FALSE(w.lagcomp.history.empty());
  w.set_move(id, Move{});
  for (int i = 0; i < 400 && w.lagcomp.shots.contains(shot); ++i) {
    // Sampled before the tick because the shot may explode inside it. If it was no longer flying
    // here, the entry outlived the tick of the explosion.
    const bool was_flying = !w.projectiles.empty() && !w.projectiles[0].exploded_at;
    w.tick();
    if (!was_flying) ADD_FAILURE() << "shot kept after its projectile exploded or went";
  }
  EXPECT_FALSE(w.lagcomp.shots.contains(shot));
}

// Pads off with their time passed, a volcano due, a flag far outside the area: only an
// authoritative world switches, erupts and reports.
TEST(WorldStep, OnlyAuthoritativeWorldsDecidePadsVolcanoesAndBounds) {
  for (const bool authoritative : {true, false}) {
    World w = t::arena();
    w.config.authoritative = authoritative;
    w.area = world::Area{-100, -100, 200, 200};
    const TriggerId pad = w.add_power_up("health", t::at({60, -60, 0}), t::pad_shape(), t::power_up());
    w.trigger(pad)->on = false;
    w.trigger(pad)->off_until = 10;
    w.add_volcano("volcano", t::at({-10, 10, 0}), t::volcano_shape(), t::volcano());
    w.add_flag(t::flag(), {500, 0, 5});
    std::vector<Event> all;
    for (int i = 0; i < 200; ++i) {
      auto events = w.tick();
      all.insert(all.end(), events.begin(), events.end());
    }
    EXPECT_EQ(w.trigger(pad)->on, authoritative);
    EXPECT_EQ(count_of<ev::PowerUpSwitched>(all) > 0, authoritative);
    EXPECT_EQ(count_of<ev::VolcanoErupted>(all) > 0, authoritative);
    EXPECT_EQ(count_of<ev::FlagOutOfBounds>(all) > 0, authoritative);
  }
}

TEST(WorldStep, VolcanoRockFirstMovesInTheStepAfterItIsThrown) {
  World w = t::arena();
  const TriggerId id = w.add_volcano("volcano", t::at({-10, 10, 0}), t::volcano_shape(), t::volcano());
  // The first eruption falls due within 4000 of clock 0, and 400 ticks cover 12800.
  for (int i = 0; i < 400; ++i) {
    const auto events = w.tick();
    bool thrown = false;
    for (const Event& e : events) {
      if (const auto* erupted = std::get_if<ev::VolcanoErupted>(&e)) thrown = erupted->rocks > 0;
    }
    if (!thrown) continue;
    ASSERT_FALSE(w.projectiles.empty());
    const auto& rock = w.projectiles.back();
    EXPECT_EQ(rock.position, rock.prev_position);
    EXPECT_EQ(rock.spawn_time, w.clock - 32);
    // The tick may change the projectile list and leave the reference dangling, so the rock is
    // found again by its id.
    const ProjectileId rock_id = rock.id;
    w.tick();
    const auto* moved = w.projectile(rock_id);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved->position, moved->prev_position);
    return;
  }
  ADD_FAILURE() << "volcano " << static_cast<uint32_t>(id) << " never erupted";
}

}  // namespace
}  // namespace bv_game
