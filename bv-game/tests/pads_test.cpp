// Pads in the world step: switched-off pads coming back on, boost pads cycling through their
// states and pushing along their direction node, volcanoes erupting rocks at named zones.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bv_game/data.hpp"
#include "bv_game/pads.hpp"
#include "bv_game/rng.hpp"
#include "bv_game/world.hpp"
#include "bv_game/testing/scenario.hpp"

namespace bv_game::world {
namespace {

using bv_assets::math::length;

Affine at(Vec3 where) { return Affine{Mat3::identity(), where}; }

std::shared_ptr<const data::ProjectileParams> rock(float speed) {
  auto p = std::make_shared<data::ProjectileParams>();
  p->name = "Rock";
  p->velocity = speed;
  p->gravity_scale = 1.0f;
  return p;
}

using bv_game::testing::events_of;

TriggerId add_plain_pad(World& w) {
  return w.add_power_up("Pad", at({}), data::TriggerShape{}, std::make_shared<const data::PowerUpParams>());
}

TEST(PadStep, SwitchedOffPadComesOnInTheFirstStepPastItsOffTime) {
  World w;
  const TriggerId id = add_plain_pad(w);
  w.trigger(id)->on = false;
  w.trigger(id)->off_until = 96;
  w.events.clear();

  for (const int64_t clock : {64, 96}) {
    w.clock = clock;
    pads::step(w);
    EXPECT_FALSE(w.trigger(id)->on) << clock;
  }
  EXPECT_TRUE(w.events.empty());
  w.clock = 128;
  pads::step(w);
  EXPECT_TRUE(w.trigger(id)->on);
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0], (Event{event::PowerUpSwitched{id, true}}));
}

std::shared_ptr<data::BoostParams> boost_params(int32_t states) {
  auto p = std::make_shared<data::BoostParams>();
  p->num_states = states;
  p->state_names = {"Up", "Left", "Right", "Four", "Five"};
  for (std::size_t i = 0; i < 5; ++i) {
    p->min_durations[i] = 100;
    p->max_durations[i] = 300;
  }
  return p;
}

TEST(BoostPadStep, CyclesThroughItsStatesAsEachStateEnds) {
  World w;
  const TriggerId id = w.add_boost("Boost", at({}), data::TriggerShape{}, boost_params(3));
  std::vector<uint32_t> seen;
  w.events.clear();
  for (int step = 0; step < 200 && seen.size() < 4; ++step) {
    auto& boost = std::get<pads::Boost>(w.trigger(id)->kind);
    const uint32_t before = boost.state;
    pads::step(w);
    if (boost.state != before) {
      seen.push_back(boost.state);
      // The new state's end is drawn from its duration range, counted from this step.
      ASSERT_TRUE(boost.state_end);
      EXPECT_GE(*boost.state_end, w.clock + 100);
      EXPECT_LE(*boost.state_end, w.clock + 300);
    }
    w.clock += 32;
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 0, 1}));
  const auto changes = events_of<event::PadStateChanged>(w);
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0], (event::PadStateChanged{"Left", 1, id}));
  EXPECT_EQ(changes[1], (event::PadStateChanged{"Right", 2, id}));
  EXPECT_EQ(changes[2], (event::PadStateChanged{"Up", 0, id}));
}

TEST(BoostPadStep, OneStateOrNoneNeverChanges) {
  for (const int32_t states : {1, 0, -3}) {
    World w;
    const TriggerId id = w.add_boost("Boost", at({}), data::TriggerShape{}, boost_params(states));
    w.events.clear();
    const int32_t rng_before = w.rng;
    for (int step = 0; step < 50; ++step, w.clock += 32) pads::step(w);
    EXPECT_EQ(std::get<pads::Boost>(w.trigger(id)->kind).state, 0u) << states;
    EXPECT_TRUE(w.events.empty()) << states;
    EXPECT_EQ(w.rng, rng_before) << states;
  }
}

TEST(BoostPadStep, StateWithoutMinimumHasNoEnd) {
  auto params = boost_params(2);
  params->min_durations[1] = 0;
  World w;
  const TriggerId id = w.add_boost("Boost", at({}), data::TriggerShape{}, params);
  for (int step = 0; step < 50; ++step, w.clock += 32) pads::step(w);
  const auto& boost = std::get<pads::Boost>(w.trigger(id)->kind);
  EXPECT_EQ(boost.state, 1u);
  EXPECT_FALSE(boost.state_end);
}

TEST(BoostPadStep, SwitchedOffBoostKeepsItsState) {
  World w;
  const TriggerId id = w.add_boost("Boost", at({}), data::TriggerShape{}, boost_params(3));
  w.trigger(id)->on = false;
  w.trigger(id)->off_until = 1'000'000;
  for (int step = 0; step < 50; ++step, w.clock += 32) pads::step(w);
  EXPECT_EQ(std::get<pads::Boost>(w.trigger(id)->kind).state, 0u);
}

TEST(BoostDirection, FollowsTheStatePoseThenTheRestPoseThenThePadsUp) {
  // The pad stands turned a quarter about z and scaled by 2; the direction node rests
  // pointing along the model's +y, and the sequence "Left" turns it to -x.
  const Mat3 quarter = Mat3::from_cols({0, 2, 0}, {-2, 0, 0}, {0, 0, 2});
  data::TriggerShape shape;
  shape.direction = Affine{Mat3::identity(), {0, 0, 1}};
  shape.poses.emplace_back("left", Affine{Mat3::from_cols({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}), {}});
  auto params = boost_params(3);
  params->state_names = {"", "LEFT", "Spin", "", ""};

  World w;
  const TriggerId id = w.add_boost("Boost", Affine{quarter, {50, 50, 0}}, shape, params);
  auto& boost = std::get<pads::Boost>(w.trigger(id)->kind);
  struct Case {
    uint32_t state;
    Vec3 expected;
  };
  // Empty name: rest pose (+y, turned to -x, doubled); "LEFT": the pose's -x turned to -y;
  // a name no sequence has: the rest pose again.
  for (const Case c : {Case{0, {-2, 0, 0}}, Case{1, {0, -2, 0}}, Case{2, {-2, 0, 0}}}) {
    boost.state = c.state;
    EXPECT_EQ(w.trigger(id)->boost_direction(), c.expected) << c.state;
  }

  const TriggerId bare = w.add_boost("Bare", Affine{quarter, {}}, data::TriggerShape{}, params);
  EXPECT_EQ(w.trigger(bare)->boost_direction(), (Vec3{0, 0, 2})) << "no direction node: the pad's up axis";

  const TriggerId plain = w.add_power_up("Plain", Affine{quarter, {}}, shape,
                                         std::make_shared<const data::PowerUpParams>());
  EXPECT_EQ(w.trigger(plain)->boost_direction(), (Vec3{-2, 0, 0}));
}

// A volcano whose rocks (speed 40) aim at zones "north" and "south".
struct VolcanoFixture {
  World w;
  TriggerId id{};
  std::shared_ptr<data::VolcanoParams> params = std::make_shared<data::VolcanoParams>();

  explicit VolcanoFixture(std::array<int32_t, 2> weights, bool with_rock = true) {
    params->num_zones = 2;
    params->zones[0] = data::VolcanoZone{"North", weights[0], weights[0], 2.0f};
    params->zones[1] = data::VolcanoZone{"South", weights[1], weights[1], 2.0f};
    params->min_attack_rocks = 5;
    params->max_attack_rocks = 5;
    params->min_attack_delay = 1000;
    params->max_attack_delay = 2000;
    if (with_rock) params->projectile = rock(40.0f);
    w.add_marker("NORTH", geom::Aabb{{-5, 40, 0}, {5, 50, 2}});
    w.add_marker("south", geom::Aabb{{-5, -50, 0}, {5, -40, 2}});
    data::TriggerShape shape;
    shape.muzzle = Vec3{0, 0, 3};
    id = w.add_volcano("Volcano", at({0, 0, 10}), shape, params);
    volcano().next_eruption = 0;
    w.events.clear();
  }
  pads::VolcanoState& volcano() { return std::get<pads::VolcanoState>(w.trigger(id)->kind); }
  void step() {
    pads::step(w);
    w.clock += 32;
  }
};

TEST(VolcanoStep, EruptsItsRocksOneOrTwoPerStepAtTheZones) {
  VolcanoFixture f({1, 1});
  f.w.clock = 32;
  f.step();
  EXPECT_EQ(f.volcano().rocks_left, 5u) << "the first step only counts the rocks";
  EXPECT_TRUE(f.w.events.empty());
  EXPECT_TRUE(f.w.projectiles.empty());

  uint32_t reported = 0;
  int steps = 0;
  while (f.volcano().rocks_left > 0 && steps < 10) {
    const uint32_t before = f.volcano().rocks_left;
    f.step();
    ++steps;
    const auto erupted = events_of<event::VolcanoErupted>(f.w);
    ASSERT_FALSE(erupted.empty());
    const uint32_t thrown = erupted.back().rocks;
    EXPECT_LE(thrown, before - f.volcano().rocks_left);
    EXPECT_GE(before - f.volcano().rocks_left, 1u);
    EXPECT_LE(before - f.volcano().rocks_left, 2u);
    reported += thrown;
  }
  EXPECT_GE(steps, 3);
  EXPECT_EQ(f.w.projectiles.size(), reported);
  for (const Projectile& p : f.w.projectiles) {
    EXPECT_EQ(p.position, (Vec3{0, 0, 13})) << "thrown from the muzzle point";
    EXPECT_FALSE(p.owner);
    EXPECT_FLOAT_EQ(p.damage_scale, 1.0f);
    EXPECT_NEAR(length(p.velocity), 40.0f, 1e-3f);
    EXPECT_GT(std::fabs(p.velocity.y), std::fabs(p.velocity.x)) << "toward one of the zones";
  }
  // The eruption is over: the next zone is in focus and the next eruption is scheduled.
  EXPECT_EQ(f.volcano().zone_cursor, 1u);
  const int64_t ended = f.w.clock - 32;
  EXPECT_GE(f.volcano().next_eruption, ended + 1000);
  EXPECT_LE(f.volcano().next_eruption, ended + 2000);
}

TEST(VolcanoStep, ZeroWeightsThrowNothingButStillCountDownAndReschedule) {
  VolcanoFixture f({0, 0});
  f.w.clock = 32;
  f.step();
  ASSERT_EQ(f.volcano().rocks_left, 5u);
  int steps = 0;
  while (f.volcano().rocks_left > 0 && steps < 10) {
    // Only the draw that sizes this step's batch (and, at the end, the next delay).
    int32_t expected_rng = bv_game::rng::step(f.w.rng);
    const uint32_t batch = (static_cast<uint32_t>(expected_rng) & 0x10000u) ? 1u : 2u;
    if (f.volcano().rocks_left <= batch) expected_rng = bv_game::rng::step(expected_rng);
    f.w.events.clear();
    f.step();
    ++steps;
    EXPECT_EQ(f.w.rng, expected_rng);
    ASSERT_EQ(f.w.events.size(), 1u);
    EXPECT_EQ(f.w.events[0], Event{(event::VolcanoErupted{f.id, 0})});
  }
  EXPECT_EQ(f.volcano().rocks_left, 0u);
  EXPECT_TRUE(f.w.projectiles.empty());
  EXPECT_EQ(f.volcano().zone_cursor, 1u);
  EXPECT_GE(f.volcano().next_eruption, f.w.clock - 32 + 1000);
}

TEST(VolcanoStep, WithoutARockOrAMarkerNothingIsThrown) {
  VolcanoFixture silent({1, 1}, false);
  silent.w.clock = 32;
  for (int i = 0; i < 8; ++i) silent.step();
  EXPECT_EQ(silent.volcano().rocks_left, 0u);
  EXPECT_TRUE(silent.w.events.empty()) << "erupts silently";
  EXPECT_TRUE(silent.w.projectiles.empty());

  VolcanoFixture unmarked({1, 1});
  unmarked.w.markers.clear();
  unmarked.w.clock = 32;
  for (int i = 0; i < 8; ++i) unmarked.step();
  EXPECT_TRUE(unmarked.w.projectiles.empty());
  for (const auto& e : events_of<event::VolcanoErupted>(unmarked.w)) EXPECT_EQ(e.rocks, 0u);
}

TEST(VolcanoStep, WaitsUntilItsEruptionTimeAndWhileSwitchedOff) {
  VolcanoFixture f({1, 1});
  f.volcano().next_eruption = 64;
  f.w.clock = 64;
  f.step();
  EXPECT_EQ(f.volcano().rocks_left, 0u);
  f.w.trigger(f.id)->on = false;
  f.w.trigger(f.id)->off_until = 1'000'000;
  f.step();
  EXPECT_EQ(f.volcano().rocks_left, 0u);
  f.w.trigger(f.id)->on = true;
  f.step();
  EXPECT_EQ(f.volcano().rocks_left, 5u);
}

TEST(VolcanoStep, NegativeRockCountsThrowNothing) {
  // Counts below zero from a broken definition start no eruption (rather than billions of
  // rocks once the count is stored unsigned).
  VolcanoFixture f({1, 1});
  f.params->min_attack_rocks = -5;
  f.params->max_attack_rocks = -3;
  f.w.clock = 32;
  for (int i = 0; i < 10; ++i) f.step();
  EXPECT_EQ(f.volcano().rocks_left, 0u);
  EXPECT_TRUE(f.w.projectiles.empty());
  EXPECT_TRUE(f.w.events.empty());
}

TEST(VolcanoAim, TargetsStraightAboveOutOfReachOrWithoutGravityLaunchStraightUp) {
  struct Case {
    const char* what;
    geom::Aabb zone;
    Vec3 expected;
    float gravity = 1.0f;
  };
  const std::vector<Case> cases{
      // The muzzle is at (0, 0, 13); a zone of no size right there.
      {"at the muzzle", {{0, 0, 13.01f}, {0, 0, 13.01f}}, {0, 0, 40}},
      {"just below it", {{0, 0, 12.99f}, {0, 0, 12.99f}}, {0, 0, -40}},
      {"out of reach", {{5000, 0, 0}, {5000, 0, 0}}, {0, 0, 40}},
      {"no gravity", {{30, 0, 0}, {30, 0, 0}}, {0, 0, 40}, 0.0f},
  };
  for (const Case& c : cases) {
    VolcanoFixture f({100, 0});
    f.w.gravity = c.gravity;
    f.params->zones[0].radius = 0.0f;
    f.w.markers.clear();
    f.w.add_marker("north", c.zone);
    f.w.clock = 32;
    for (int i = 0; i < 10 && f.w.projectiles.empty(); ++i) f.step();
    ASSERT_FALSE(f.w.projectiles.empty()) << c.what;
    EXPECT_EQ(f.w.projectiles[0].velocity, c.expected) << c.what;
  }
}

TEST(VolcanoAim, RocksComeDownInTheirZone) {
  // Each rock's flight from the muzzle (0, 0, 13) under gravity 10 passes through the zone it
  // was aimed at (x -7..7, |y| 38..52, z -2..4 once grown by the radius 2).
  VolcanoFixture f({1, 1});
  f.w.clock = 32;
  for (int i = 0; i < 10; ++i) f.step();
  ASSERT_GE(f.w.projectiles.size(), 2u);
  for (const Projectile& p : f.w.projectiles) {
    const Vec3 v = p.velocity;
    bool inside = false;
    for (int i = 0; i <= 400 && !inside; ++i) {
      const float t = (38.0f + 14.0f * static_cast<float>(i) / 400.0f) / std::fabs(v.y);
      const Vec3 at{v.x * t, v.y * t, 13.0f + v.z * t - 5.0f * t * t};
      inside = std::fabs(at.x) <= 7.0f && at.z >= -2.2f && at.z <= 4.2f;
    }
    EXPECT_TRUE(inside) << v.x << " " << v.y << " " << v.z;
  }
}

TEST(VolcanoAim, EachRockDrawsItsZoneThenItsTargetThenItsArcInOrder) {
  // One rock per eruption at a zone far enough (y 80..90, 67..77 below the muzzle's height
  // of 13) that both arcs reach it, so every rock also draws its arc. The generator is
  // replayed draw by draw: the batch size, the zone, x, y and z of the target, the arc.
  int low_arcs = 0;
  int high_arcs = 0;
  for (int32_t seed = 1; seed <= 60; ++seed) {
    VolcanoFixture f({65535, 0});
    f.params->min_attack_rocks = 1;
    f.params->max_attack_rocks = 1;
    f.params->zones[0].radius = 0.0f;
    f.w.markers.clear();
    f.w.add_marker("north", geom::Aabb{{-5, 80, 0}, {5, 90, 2}});
    f.volcano().rocks_left = 1;
    f.w.rng = seed * 104729;

    int32_t s = bv_game::rng::step(f.w.rng);  // 1 or 2 rocks: one is left either way
    s = bv_game::rng::step(s);                 // the zone: W = 65535, so the shifted value
    const uint32_t r = (static_cast<uint32_t>(s) ^ bv_game::rng::kOutputMask) >> 16;
    f.step();
    if (r == 65535) {  // past the only zone's range: nothing thrown, then the next delay
      EXPECT_TRUE(f.w.projectiles.empty());
      continue;
    }
    const float ux = bv_game::rng::draw_f32(s);
    const float uy = bv_game::rng::draw_f32(s);
    const float uz = bv_game::rng::draw_f32(s);
    const Vec3 d = Vec3{-5.0f + 10.0f * ux, 80.0f + 10.0f * uy, 0.0f + 2.0f * uz} - Vec3{0, 0, 13};
    const float h2 = d.x * d.x + d.y * d.y;
    const float k = 10.0f / (40.0f * 40.0f);
    const float root = std::sqrt(1.0f - k * (k * h2 + 2.0f * d.z));
    ASSERT_LT(root, 1.0f);
    const bool low = bv_game::rng::draw_f64(s) < 0.4999999850988388;
    (low ? low_arcs : high_arcs) += 1;
    const float t = (low ? 1.0f - root : 1.0f + root) / k;
    const Vec3 expected = 40.0f * Vec3{d.x, d.y, t} / std::sqrt(h2 + t * t);
    ASSERT_EQ(f.w.projectiles.size(), 1u) << seed;
    EXPECT_EQ(f.w.projectiles[0].velocity, expected) << seed;
    bv_game::rng::bounded(s, 1000);  // the eruption is over: the next delay
    EXPECT_EQ(f.w.rng, s) << seed;
  }
  EXPECT_GT(low_arcs, 0);
  EXPECT_GT(high_arcs, 0);
}

TEST(VolcanoZones, FocusWeightAndTheEmptyDraw) {
  pads::VolcanoState v;
  auto params = std::make_shared<data::VolcanoParams>();
  params->num_zones = 3;
  params->zones[0] = data::VolcanoZone{"a", 1, 0, 1.0f};
  params->zones[1] = data::VolcanoZone{"b", 0, 1, 1.0f};
  params->zones[2] = data::VolcanoZone{"c", 1, 0, 1.0f};
  v.params = params;

  // W = 3 with the cursor on zone 1: each zone and the empty draw about a quarter each.
  v.zone_cursor = 1;
  int32_t rng = 12345;
  std::array<int, 4> counts{};
  constexpr int kDraws = 40000;
  for (int i = 0; i < kDraws; ++i) {
    const std::optional<uint32_t> zone = v.pick_zone(rng);
    ++counts[zone ? *zone : 3];
  }
  for (const int c : counts) EXPECT_NEAR(c, kDraws / 4, kDraws / 40);

  // Cursor on zone 0: zone 0 weighs its focus weight 0, zone 1 its weight 0; only zone 2.
  v.zone_cursor = 0;
  for (int i = 0; i < 100; ++i) {
    const std::optional<uint32_t> zone = v.pick_zone(rng);
    if (zone) {
      EXPECT_EQ(*zone, 2u);
    }
  }

  // No zones, or no weight: none, without a draw.
  for (const int32_t zones : {0, -1}) {
    params->num_zones = zones;
    const int32_t before = rng;
    EXPECT_FALSE(v.pick_zone(rng));
    EXPECT_EQ(rng, before);
  }
  params->num_zones = 3;
  params->zones[2].weight = 0;
  const int32_t before = rng;
  EXPECT_FALSE(v.pick_zone(rng));
  EXPECT_EQ(rng, before);
}

TEST(PadStep, NonAuthoritativeWorldLeavesPadsAlone) {
  World w;
  w.config.authoritative = false;
  const TriggerId pad = add_plain_pad(w);
  w.trigger(pad)->on = false;
  const TriggerId boost = w.add_boost("Boost", at({}), data::TriggerShape{}, boost_params(3));
  auto params = std::make_shared<data::VolcanoParams>();
  params->min_attack_rocks = 3;
  params->max_attack_rocks = 3;
  const TriggerId volcano = w.add_volcano("Volcano", at({}), data::TriggerShape{}, params);
  w.events.clear();
  const int32_t rng_before = w.rng;
  for (int step = 0; step < 100; ++step, w.clock += 32) pads::step(w);
  EXPECT_FALSE(w.trigger(pad)->on);
  EXPECT_EQ(std::get<pads::Boost>(w.trigger(boost)->kind).state, 0u);
  EXPECT_EQ(std::get<pads::VolcanoState>(w.trigger(volcano)->kind).rocks_left, 0u);
  EXPECT_TRUE(w.events.empty());
  EXPECT_EQ(w.rng, rng_before);
}

// The arena's pads, built from their definitions: the boost pad alternates "up" (1000..2000
// ms) and "down" (500 ms); the health pad stays on.
TEST(ScenarioPads, BoostPadAlternatesBetweenItsTwoStates) {
  testing::Scenario s = testing::scenario();
  World& w = s.world;
  w.events.clear();
  for (int step = 0; step < 200; ++step, w.clock += 32) pads::step(w);
  std::vector<std::string> names;
  for (const auto& e : events_of<event::PadStateChanged>(w)) {
    EXPECT_EQ(e.pad, s.boost);
    names.push_back(e.state_name);
  }
  ASSERT_GE(names.size(), 4u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(names[i], i % 2 == 0 ? "down" : "up") << i;
  EXPECT_TRUE(w.trigger(s.power_up)->on);
  EXPECT_TRUE(events_of<event::PowerUpSwitched>(w).empty());
}

TEST(ScenarioPads, VolcanoThrowsRocksFromItsEmitterIntoItsZones) {
  testing::Scenario s = testing::scenario();
  World& w = s.world;
  w.events.clear();
  // The first eruption comes 2000..4000 ms after the volcano was added; 2..4 rocks follow.
  auto& volcano = std::get<pads::VolcanoState>(w.trigger(s.volcano)->kind);
  int step = 0;
  for (; step < 200 && volcano.rocks_left == 0; ++step, w.clock += 32) pads::step(w);
  EXPECT_GE(w.clock, 2000);
  for (; step < 200 && volcano.rocks_left > 0; ++step, w.clock += 32) pads::step(w);
  ASSERT_EQ(volcano.rocks_left, 0u);
  EXPECT_EQ(volcano.zone_cursor, 1u) << "the other zone is in focus next";
  EXPECT_GE(volcano.next_eruption, w.clock - 32 + 2000);
  uint32_t reported = 0;
  for (const auto& e : events_of<event::VolcanoErupted>(w)) reported += e.rocks;
  ASSERT_FALSE(w.projectiles.empty());
  EXPECT_EQ(w.projectiles.size(), reported);
  // Zones "zonea" (x, y 18..32) and "zoneb" (x, y -32..-18) once grown by their radius 2.
  auto reaches_a_zone = [](Vec3 v) {
    for (int i = 1; i <= 2000; ++i) {
      const float t = static_cast<float>(i) * 0.05f;
      const float x = -10.0f + v.x * t, y = 10.0f + v.y * t;
      const bool in_a = x >= 18 && x <= 32 && y >= 18 && y <= 32;
      const bool in_b = x >= -32 && x <= -18 && y >= -32 && y <= -18;
      if (in_a || in_b) return true;
    }
    return false;
  };
  for (const Projectile& p : w.projectiles) {
    EXPECT_EQ(p.params->name, "rock");
    EXPECT_EQ(p.position, (Vec3{-10, 10, 4}));
    EXPECT_NEAR(length(p.velocity), 40.0f, 1e-3f);
    EXPECT_TRUE(reaches_a_zone(p.velocity)) << p.velocity.x << " " << p.velocity.y;
  }
}

}  // namespace
}  // namespace bv_game::world
