// Projectile flight: explosions and bounces, blast damage, the owner's immunity before the
// first bounce, removal timing, the world limit and lag-compensated rewind.
#include "bv_game/world.hpp"
#include "bv_game/testing/scenario.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace {

using bv_game::ProjectileId;
using bv_game::TankId;
using bv_game::data::ProjectileParams;
using bv_game::geom::Mat3;
using bv_game::geom::Vec3;
using bv_game::world::World;
namespace ballistics = bv_game::ballistics;
namespace event = bv_game::world::event;
namespace hit = bv_game::world::hit;
using bv_game::testing::arena;
using bv_game::testing::tank_params;

// The arena's direct-fire "shell" (damage 2, no blast, no bounces) without gravity, so that
// flights are straight lines; `edit` sets the rest.
template <class Edit>
std::shared_ptr<const ProjectileParams> weapon(Edit edit) {
  // Working on a copy keeps the shared shell unchanged for other tests. A max_life_ms of 0 means
  // no life limit. The edit runs last, so it can override these settings too.
  auto params = std::make_shared<ProjectileParams>(*bv_game::testing::shell());
  params->gravity_scale = 0.0f;
  params->max_life_ms = 0;
  edit(*params);
  return params;
}

using bv_game::testing::events_of;

TEST(ProjectileFlight, NoBouncesExplodesOnTerrain) {
  World world = arena();
  const auto params = weapon([](ProjectileParams& p) { p.bounces = 0; });
  // One step lasts 32 ms, so a speed of 50 covers 1.6 units, enough to meet the ground from a
  // height of 1.5 within a single step.
  const ProjectileId id = world.spawn_projectile(params, {0, 0, 1.5f}, {0, 0, -50}, std::nullopt, 1.0f);
  ballistics::step(world);

  const auto exploded = events_of<event::ProjectileExploded>(world);
  ASSERT_EQ(exploded.size(), 1u);
  EXPECT_EQ(exploded[0].projectile, id);
  EXPECT_EQ(exploded[0].name, "shell");
  EXPECT_TRUE(std::holds_alternative<hit::Terrain>(exploded[0].target));
  EXPECT_NEAR(exploded[0].point.z, 0.0f, 1e-5f);
  const auto& p = world.projectiles.at(0);
  EXPECT_EQ(p.exploded_at, 0);
  EXPECT_EQ(p.velocity, Vec3{});
  // Resting with its centre half its height above the blast point.
  EXPECT_NEAR(p.position.z, params->half_sprite_scale, 1e-5f);
  EXPECT_TRUE(events_of<event::ProjectileBounced>(world).empty());
}

TEST(ProjectileFlight, BouncesUntilTheLimitThenExplodes) {
  World world = arena();
  const auto params = weapon([](ProjectileParams& p) {
    p.bounces = 1;
    p.bounce_factor = 1.0f;
  });
  world.spawn_projectile(params, {0, 0, 1.5f}, {10, 0, -50}, std::nullopt, 1.0f);
  ballistics::step(world);

  const auto bounced = events_of<event::ProjectileBounced>(world);
  ASSERT_EQ(bounced.size(), 1u);
  EXPECT_TRUE(events_of<event::ProjectileExploded>(world).empty());
  const auto& p = world.projectiles.at(0);
  EXPECT_EQ(p.bounces, 1);
  // A full reflection off the flat ground, backed off along the travel direction.
  EXPECT_FLOAT_EQ(p.velocity.x, 10.0f);
  EXPECT_FLOAT_EQ(p.velocity.z, 50.0f);
  // The speed is |(10, 0, -50)| = sqrt(2600), about 50.99, so backing off 0.05 units along the
  // path lifts the centre by 0.05 * 50 / 50.99, about 0.049; half the sprite height comes on top.
  EXPECT_NEAR(p.position.z, bounced[0].point.z + 0.05f * (50.0f / std::sqrt(2600.0f)) + params->half_sprite_scale,
              1e-4f);
  EXPECT_EQ(p.prev_position, (Vec3{0, 0, 1.5f}));

  // Up and back down: the second hit is at the limit and explodes.
  world.events.clear();
  // ballistics::step() leaves the clock alone, so the loop moves it. The velocity is turned down
  // again because the bounce left the shot rising; with one bounce used and a limit of 1, the next
  // ground contact must explode.
  for (int i = 0; i < 4 && events_of<event::ProjectileExploded>(world).empty(); ++i) {
    world.projectiles.at(0).velocity = {0, 0, -50};
    ballistics::step(world);
    world.clock += 32;
  }
  EXPECT_EQ(events_of<event::ProjectileExploded>(world).size(), 1u);
}

TEST(ProjectileFlight, GravityActsAfterTheMove) {
  World world;
  world.gravity = 2.0f;
  const auto params = weapon([](ProjectileParams& p) { p.gravity_scale = 0.5f; });
  world.spawn_projectile(params, {0, 0, 100}, {1, 0, 0}, std::nullopt, 1.0f);
  ballistics::step(world);
  const auto& p = world.projectiles.at(0);
  EXPECT_EQ(p.position.z, 100.0f);  // this step's move uses the velocity before gravity
  // The fall speed gained in one step is 10 * 2 * 0.5 * 0.032 = 0.32; it first affects the
  // position in the step after.
  EXPECT_FLOAT_EQ(p.velocity.z, -10.0f * 2.0f * 0.5f * 0.032f);
  EXPECT_FLOAT_EQ(p.position.x, 0.032f);
}

// A terrain hit beside a tank: only an area weapon (radius at least 0.1) hurts it, with the
// whole amount; a tank outside the blast cube takes nothing.
TEST(ProjectileBlast, AreaThresholds) {
  struct Case {
    float blast_radius;
    float near_damage;
  };
  // A radius of 0.05 is under the area threshold, 0.1 sits on it and 0.5 is above. Shell damage 2
  // times the damage scale of 3 gives 6, the same for both area radii.
  for (const Case c : {Case{0.05f, 0.0f}, Case{0.1f, 2.0f * 3.0f}, Case{0.5f, 2.0f * 3.0f}}) {
    SCOPED_TRACE(c.blast_radius);
    World world = arena();
    // Its box starts at x = 0.05: inside the cube of a 0.1 blast at the origin.
    const TankId near = world.add_tank_at(tank_params(), {1.35f, 0, 0}, Mat3{});
    const TankId far = world.add_tank_at(tank_params(), {10, 0, 0}, Mat3{});
    // Stands out of the blast and clear of the static box, which ends at x = -35; it is here to be
    // credited with the damage.
    const TankId shooter = world.add_tank_at(tank_params(), {-30, 0, 0}, Mat3{});
    const auto params = weapon([&](ProjectileParams& p) { p.blast_radius = c.blast_radius; });
    world.spawn_projectile(params, {0, 0, 1}, {0, 0, -50}, shooter, 3.0f);
    ballistics::step(world);

    ASSERT_EQ(events_of<event::ProjectileExploded>(world).size(), 1u);
    EXPECT_FLOAT_EQ(world.tank(near)->damage, c.near_damage);
    EXPECT_EQ(world.tank(far)->damage, 0.0f);
    const auto damaged = events_of<event::Damaged>(world);
    ASSERT_EQ(damaged.size(), c.near_damage > 0.0f ? 1u : 0u);
    if (!damaged.empty()) {
      EXPECT_EQ(damaged[0].victim, near);
      EXPECT_EQ(damaged[0].attacker, shooter);
      EXPECT_EQ(world.tank(near)->last_attacker, shooter);
    }
  }
}

TEST(ProjectileBlast, AreaWeaponGoesOffNearATankDespiteBouncesLeft) {
  struct Case {
    float tank_x;
    bool explodes;
  };
  // Reach for the default box: (0.5 * |(2.6, 2.6, 2.6)| + 0.1) * 0.7 + 0.1, about 1.746.
  for (const Case c : {Case{1.7f, true}, Case{1.8f, false}}) {
    // The diagonal of the 2.6 cube is about 4.503, half of it 2.252; plus 0.1 is 2.352, times 0.7
    // is 1.646, plus 0.1 is 1.746. So 1.7 is in reach and 1.8 is not. At 1.7 the box starts at x =
    // 0.4, outside the 0.1 blast cube: going off near a tank does not imply hurting it.
    SCOPED_TRACE(c.tank_x);
    World world = arena();
    world.add_tank_at(tank_params(), {c.tank_x, 0, 0}, Mat3{});
    const auto params = weapon([](ProjectileParams& p) {
      p.blast_radius = 0.1f;
      p.bounces = 5;
    });
    world.spawn_projectile(params, {0, 0, 1}, {0, 0, -50}, std::nullopt, 1.0f);
    ballistics::step(world);
    EXPECT_EQ(events_of<event::ProjectileExploded>(world).size(), c.explodes ? 1u : 0u);
    EXPECT_EQ(events_of<event::ProjectileBounced>(world).size(), c.explodes ? 0u : 1u);
  }
}

TEST(ProjectileBlast, AreaBlastHurtsShooterAndCorpses) {
  World world = arena();
  const TankId shooter = world.add_tank_at(tank_params(), {0.5f, 0, 0}, Mat3{});
  const TankId corpse = world.add_tank_at(tank_params(), {-0.5f, 0, 0}, Mat3{});
  world.tank(corpse)->corpse = true;
  // Falls just beside both boxes (they end at y = 1.3); the cube reaches them.
  world.spawn_projectile(weapon([](ProjectileParams& p) { p.blast_radius = 1.0f; }), {0, 2, 1}, {0, 0, -50},
                         shooter, 1.0f);
  // The cube around the blast at y = 2 with radius 1 reaches down to y = 1, past the box edges at
  // 1.3. The owner's immunity before the first bounce covers direct hits in flight, not the blast.
  ballistics::step(world);
  EXPECT_FLOAT_EQ(world.tank(shooter)->damage, 2.0f);
  EXPECT_FLOAT_EQ(world.tank(corpse)->damage, 2.0f);
}

TEST(ProjectileBlast, NonAuthoritativeWorldExplodesWithoutDamage) {
  World world = arena();
  world.config.authoritative = false;
  const TankId victim = world.add_tank_at(tank_params(), {0, 0, 0}, Mat3{});
  // The shot covers 100 * 0.032 = 3.2 units, from x = -2 towards 1.2, and so meets the box that
  // starts at -1.3. The hit and the explosion are still worked out without authority; the damage
  // and its event are left out.
  world.spawn_projectile(weapon([](ProjectileParams&) {}), {-2, 0, 1.5f}, {100, 0, 0}, std::nullopt, 1.0f);
  ballistics::step(world);
  const auto exploded = events_of<event::ProjectileExploded>(world);
  ASSERT_EQ(exploded.size(), 1u);
  EXPECT_EQ(exploded[0].target, bv_game::world::HitTarget{hit::Tank{victim}});
  EXPECT_EQ(world.tank(victim)->damage, 0.0f);
  EXPECT_TRUE(events_of<event::Damaged>(world).empty());
  EXPECT_TRUE(world.projectiles.at(0).exploded_at.has_value());
}

// A shot starting behind its own tank and flying through it: ignored before the first
// bounce, hit after it (a direct hit explodes and hurts the owner).
TEST(ProjectileOwner, SkippedUntilTheFirstBounce) {
  for (const int bounces : {0, 1}) {
    SCOPED_TRACE(bounces);
    World world;
    const TankId owner = world.add_tank_at(tank_params(), {0, 0, 0}, Mat3{});
    const auto params = weapon([](ProjectileParams& p) { p.bounces = 3; });
    world.spawn_projectile(params, {-2, 0, 1.5f}, {100, 0, 0}, owner, 1.0f);
    // The count is set by hand, so the flight is the same in both passes and only the immunity
    // differs. With 1 of 3 bounces used, a direct tank hit explodes despite the bounces left.
    world.projectiles.at(0).bounces = bounces;
    ballistics::step(world);
    const auto exploded = events_of<event::ProjectileExploded>(world);
    if (bounces == 0) {
      EXPECT_TRUE(exploded.empty());
      EXPECT_FLOAT_EQ(world.projectiles.at(0).position.x, 1.2f);
      EXPECT_EQ(world.tank(owner)->damage, 0.0f);
    } else {
      ASSERT_EQ(exploded.size(), 1u);
      EXPECT_EQ(exploded[0].target, bv_game::world::HitTarget{hit::Tank{owner}});
      EXPECT_FLOAT_EQ(world.tank(owner)->damage, 2.0f);
    }
  }
}

TEST(ProjectileLife, ExplodedKeptThousandMsThenRemovedOnce) {
  struct Case {
    int64_t age;
    bool removed;
  };
  for (const Case c : {Case{999, false}, Case{1000, false}, Case{1001, true}}) {
    SCOPED_TRACE(c.age);
    World world;
    world.clock = 5000;
    world.spawn_projectile(weapon([](ProjectileParams&) {}), {0, 0, 1}, {5, 0, 0}, std::nullopt, 1.0f);
    // The explosion is dated back from clock 5000, so the age is exact and no real flight is
    // needed. The limit is strict: at 1000 ms the record stays, at 1001 it goes.
    world.projectiles.at(0).exploded_at = world.clock - c.age;
    ballistics::step(world);
    const auto& p = world.projectiles.at(0);
    EXPECT_EQ(p.removed, c.removed);
    EXPECT_EQ(p.position, (Vec3{0, 0, 1}));  // an exploded projectile does not move
    // A second step at the same clock: the record is still in the list, because ballistics::step()
    // only marks it, and its removal must not be reported twice.
    ballistics::step(world);
    EXPECT_EQ(events_of<event::ProjectileRemoved>(world).size(), c.removed ? 1u : 0u);
  }
}

TEST(ProjectileLife, ExplosionThroughStepsIsReportedRemovedAfterThousandMs) {
  World world = arena();
  world.spawn_projectile(weapon([](ProjectileParams&) {}), {0, 0, 1}, {0, 0, -50}, std::nullopt, 1.0f);
  ballistics::step(world);
  ASSERT_EQ(world.projectiles.at(0).exploded_at, 0);
  int64_t removed_at = -1;
  for (int step = 1; step < 40 && removed_at < 0; ++step) {
    world.clock += 32;
    ballistics::step(world);
    if (world.projectiles.at(0).removed) removed_at = world.clock;
  }
  // The age must exceed 1000 ms and the clock moves by 32: 31 steps give 992, 32 steps give 1024.
  EXPECT_EQ(removed_at, 1024);
}

// Through the world step: the exploded shot stops being rewound at once, stays in the list
// for 1000 ms and leaves it in the step that reports it removed.
TEST(ProjectileLife, WorldStepDropsTheExplodedShotAfterItsRemoval) {
  World world = arena();
  const TankId shooter{77};
  // A latency entry is what makes spawn_projectile() record a shot for rewinding; the shooter
  // needs no tank in the world for that.
  world.lagcomp.latency[shooter] = 2.0f;
  const ProjectileId id =
      world.spawn_projectile(weapon([](ProjectileParams&) {}), {0, 0, 1}, {0, 0, -50}, shooter, 1.0f);
  ASSERT_EQ(world.lagcomp.shots.count(id), 1u);

  auto events = world.tick();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const auto& e) { return std::holds_alternative<event::ProjectileExploded>(e); }),
            1);
  // World::tick() keeps rewind records only for projectiles that are present and unexploded, so
  // this one goes in the step of the explosion, long before the projectile itself.
  EXPECT_TRUE(world.lagcomp.shots.empty());

  int64_t removed_in_step_at = -1;
  while (world.clock < 2000 && removed_in_step_at < 0) {
    // Read before tick(), which adds 32 at its end: the events belong to the step's starting time,
    // so the result compares with the 1024 of the test above.
    const int64_t step_clock = world.clock;
    events = world.tick();
    for (const auto& e : events) {
      if (const auto* removed = std::get_if<event::ProjectileRemoved>(&e)) {
        EXPECT_EQ(removed->projectile, id);
        removed_in_step_at = step_clock;
      }
    }
    if (removed_in_step_at < 0) {
      EXPECT_EQ(world.projectiles.size(), 1u);
    }
  }
  EXPECT_EQ(removed_in_step_at, 1024);
  EXPECT_TRUE(world.projectiles.empty());
  EXPECT_FALSE(world.projectile(id));
}

TEST(ProjectileLife, InertAndLifeLimits) {
  struct Case {
    const char* name;
    int32_t max_life_ms;
    int64_t spawn_age;
    std::optional<int64_t> stopped_age;
    bool removed;
  };
  const Case cases[] = {
      {"life not over", 500, 499, std::nullopt, false},
      {"life over", 500, 500, std::nullopt, true},
      {"no life limit", 0, 100000, std::nullopt, false},
      {"inert at 5000", 0, 0, 5000, false},
      {"inert past 5000", 0, 0, 5001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    // A late clock leaves room for a spawn age of 100000 without a negative spawn time. The two
    // limits differ at their edge: life ends once the age reaches max_life_ms (500 of 500), while
    // an inert shot goes only past 5000.
    world.clock = 200000;
    world.spawn_projectile(weapon([&](ProjectileParams& p) { p.max_life_ms = c.max_life_ms; }), {0, 0, 1},
                           {1, 0, 0}, std::nullopt, 1.0f);
    auto& p = world.projectiles.at(0);
    p.spawn_time = world.clock - c.spawn_age;
    if (c.stopped_age) p.stopped_at = world.clock - *c.stopped_age;
    ballistics::step(world);
    EXPECT_EQ(world.projectiles.at(0).removed, c.removed);
    EXPECT_EQ(events_of<event::ProjectileRemoved>(world).size(), c.removed ? 1u : 0u);
  }
}

TEST(ProjectileLife, InertProjectileBouncesOffTanks) {
  World world;
  const TankId tank = world.add_tank_at(tank_params(), {0, 0, 0}, Mat3{});
  world.spawn_projectile(weapon([](ProjectileParams&) {}), {-2, 0, 1.5f}, {100, 0, 0}, std::nullopt, 0.0f);
  // Being stopped changes the outcome of a tank hit: this shell allows no bounces and would
  // explode in flight, yet here it must bounce, with its speed along x fully reversed.
  world.projectiles.at(0).stopped_at = 0;
  ballistics::step(world);
  const auto bounced = events_of<event::ProjectileBounced>(world);
  ASSERT_EQ(bounced.size(), 1u);
  EXPECT_EQ(bounced[0].target, bv_game::world::HitTarget{hit::Tank{tank}});
  EXPECT_TRUE(events_of<event::ProjectileExploded>(world).empty());
  EXPECT_FLOAT_EQ(world.projectiles.at(0).velocity.x, -100.0f);
}

TEST(ProjectileLife, LeavesTheWorldPastTenThousand) {
  struct Case {
    Vec3 start;
    Vec3 velocity;
    bool removed;
  };
  const Case cases[] = {
      {{9998.9f, 0, 0}, {50, 0, 0}, true},     // 10000.5 after the step
      {{9990.0f, 0, 0}, {50, 0, 0}, false},    // 9991.6
      {{0, -9999.9f, 0}, {0, -10, 0}, true},   // any axis counts
      {{0, 0, 9999.0f}, {0, 0, 10}, false},
      {{0, 0, 5}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, true},  // never comes back
  };
  for (const Case& c : cases) {
    World world;
    world.spawn_projectile(weapon([](ProjectileParams&) {}), c.start, c.velocity, std::nullopt, 1.0f);
    // With no gravity and no life limit, the distance check is what removes these: -9999.9 moves
    // by 0.32 to -10000.22 and is out. It has to catch a NaN as well, for which both x > 10000 and
    // x < -10000 are false.
    ballistics::step(world);
    EXPECT_EQ(world.projectiles.at(0).removed, c.removed) << c.start.x << " " << c.start.y << " " << c.start.z;
    EXPECT_EQ(events_of<event::ProjectileRemoved>(world).size(), c.removed ? 1u : 0u);
  }
}

TEST(ProjectileLife, OnlyProjectilesPresentAtTheStartMove) {
  World world;
  const auto params = weapon([](ProjectileParams&) {});
  world.spawn_projectile(params, {0, 0, 1}, {10, 0, 0}, std::nullopt, 1.0f);
  world.spawn_projectile(params, {0, 5, 1}, {10, 0, 0}, std::nullopt, 1.0f);
  // A record marked removed stays in the list until World::tick() erases it, so the step must pass
  // over it without moving it or reporting it again.
  world.projectiles.at(0).removed = true;
  ballistics::step(world);
  EXPECT_EQ(world.projectiles.at(0).position, (Vec3{0, 0, 1}));  // removed: skipped
  EXPECT_FLOAT_EQ(world.projectiles.at(1).position.x, 0.32f);
  EXPECT_TRUE(world.events.empty());
}

TEST(ProjectileSpawn, RecordsTheShotOnlyWithLatencies) {
  World world;
  world.clock = 640;
  const TankId shooter = world.add_tank_at(tank_params(), {0, 0, 0}, Mat3{});
  const auto direct = weapon([](ProjectileParams&) {});
  const ProjectileId first = world.spawn_projectile(direct, {1, 2, 3}, {4, 5, 6}, shooter, 0.5f);
  EXPECT_TRUE(world.lagcomp.shots.empty());
  const auto& p = world.projectiles.at(0);
  EXPECT_EQ(p.id, first);
  EXPECT_EQ(p.spawn_time, 640);
  EXPECT_EQ(p.position, (Vec3{1, 2, 3}));
  EXPECT_EQ(p.prev_position, (Vec3{1, 2, 3}));
  EXPECT_EQ(p.velocity, (Vec3{4, 5, 6}));
  EXPECT_EQ(p.damage_scale, 0.5f);
  EXPECT_EQ(p.owner, shooter);
  EXPECT_TRUE(world.events.empty());

  // From here the same spawn also records a shot, stamped with the clock at firing, 640, from
  // which the fading of the rewind is later counted.
  world.lagcomp.latency[shooter] = 3.0f;
  const ProjectileId second = world.spawn_projectile(direct, {0, 0, 0}, {}, shooter, 1.0f);
  EXPECT_EQ(static_cast<uint32_t>(second), static_cast<uint32_t>(first) + 1);
  ASSERT_EQ(world.lagcomp.shots.count(second), 1u);
  EXPECT_EQ(world.lagcomp.shots.at(second).fire_time, 640);
}

// A tank that stood at the origin 200 ms ago and now stands far away; a direct shot through
// the origin meets it only when rewound, and a rewind below 8 ms counts as none.
TEST(ProjectileRewind, BelowEightMsCountsAsNone) {
  struct Case {
    float latency;  // steps
    int64_t elapsed;
    bool hits;
  };
  const Case cases[] = {
      {0.2f, 0, false},   // 6.4 ms: none
      {0.25f, 0, true},   // 8 ms
      {3.0f, 0, true},    // 96 ms
      {3.0f, 150, true},  // fading: 42 ms
      {3.0f, 192, false}, // faded out after twice the latency
  };
  for (const Case& c : cases) {
    // A latency of 3 steps is 3 * 32 = 96 ms. The rewind shrinks to 0 by twice that time after
    // firing: at 150 ms it is 192 - 150 = 42, at 192 it is 0.
    SCOPED_TRACE(c.latency);
    World world;
    world.clock = 3200;
    const TankId target = world.add_tank_at(tank_params(), {40, 0, 0}, Mat3{});
    // The history holds this single record, so a rewind that counts finds the tank at the origin
    // even for 8 ms; otherwise the tank is at x = 40, far beyond the 3.2 units the shot covers.
    world.lagcomp.history.push_back({world.clock - 200, {{target, Vec3{0, 0, 0}, Mat3{}}}});
    const ProjectileId id =
        world.spawn_projectile(weapon([](ProjectileParams&) {}), {-2, 0, 1.5f}, {100, 0, 0}, std::nullopt, 1.0f);
    // Written by hand because no latency is set in this world, so spawning records nothing, and
    // because the fire time has to lie in the past for the fading cases.
    world.lagcomp.shots[id] = {c.latency, world.clock - c.elapsed};
    ballistics::step(world);
    EXPECT_EQ(events_of<event::ProjectileExploded>(world).size(), c.hits ? 1u : 0u);
  }
}

}  // namespace
