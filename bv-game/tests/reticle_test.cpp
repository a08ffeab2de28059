#include "bv_game/reticle.hpp"

#include "bv_base/angle.hpp"
#include "bv_game/world.hpp"
#include "bv_game/testing/scenario.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace bv_game::reticle;
using bv_game::TankId;
using bv_game::data::ProjectileParams;
using bv_game::geom::Vec3;
using bv_game::testing::arena;
using bv_game::testing::facing;
using bv_game::vehicle::Tank;
using bv_game::world::World;

constexpr float kDeg = bv_base::angle::kDegToRad;

void expect_near(Vec3 a, Vec3 b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

std::shared_ptr<ProjectileParams> gun() {
  auto w = std::make_shared<ProjectileParams>(*bv_game::testing::shell());  // velocity 100
  w->max_life_ms = 0;
  return w;
}

// A tank at `position` facing the ground direction (c, e) with its gun level, holding `weapon`.
struct Sight {
  World w = arena();
  TankId id{};
  std::shared_ptr<const ProjectileParams> weapon;
  ReticleParams params;
  ReticleState state;

  Sight(std::shared_ptr<const ProjectileParams> held, Vec3 position = {0.0f, 0.0f, 0.0f}, float c = 0.0f,
        float e = 1.0f)
      : weapon(std::move(held)) {
    id = w.add_tank_at(bv_game::testing::tank_params(), position, facing(c, e));
    w.set_projectile(id, weapon);
    t().turret_pitch = 1.0f;
    params.name = "sight";
    params.image = "dot.png";
    params.spot_image = "spot.png";
    params.ring_image = "ring.png";
    params.tick_count = 5;
    state.last_time = -1000000;
  }
  Tank& t() { return *w.tank(id); }
  std::optional<Reticle> at(int64_t now) { return reticle_of(w, t(), params, state, now); }
};

ReticleParams params_with(int32_t ticks, float start, float step, float exponent) {
  ReticleParams p;
  p.tick_count = ticks;
  p.start_time = start;
  p.time_step = step;
  p.spacing_exponent = exponent;
  return p;
}

TEST(ReticleDots, TickCountIsClampedToZeroAndTwenty) {
  struct Case {
    int32_t ticks;
    std::size_t dots;
  };
  for (const Case c : {Case{0, 0}, Case{-4, 0}, Case{1, 1}, Case{20, 20}, Case{35, 20}}) {
    EXPECT_EQ(dot_times(params_with(c.ticks, 0.5f, 0.5f, 1.0f)).size(), c.dots) << c.ticks;
  }
}

TEST(ReticleDots, TimesGrowByThePowerOfTheDotIndex) {
  const std::vector<float> even = dot_times(params_with(4, 0.5f, 0.5f, 1.0f));
  EXPECT_EQ(even, (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));

  // Squared spacing: 0.2 + 0.1 k^2, the first dot at start_time whatever the exponent.
  const std::vector<float> squared = dot_times(params_with(4, 0.2f, 0.1f, 2.0f));
  ASSERT_EQ(squared.size(), 4u);
  EXPECT_EQ(squared[0], 0.2f);
  EXPECT_EQ(squared[1], 0.2f + 0.1f * 1.0f);
  EXPECT_EQ(squared[2], 0.2f + 0.1f * 4.0f);
  EXPECT_EQ(squared[3], 0.2f + 0.1f * 9.0f);

  // An exponent far too large overflows to infinity in single precision, never to garbage.
  const std::vector<float> huge = dot_times(params_with(3, 0.5f, 0.5f, 1000.0f));
  EXPECT_EQ(huge[1], 1.0f);
  EXPECT_TRUE(std::isinf(huge[2]));
}

TEST(ReticleDots, ALifeTimeHidesTheDotsBeyondIt) {
  const std::vector<float> times = dot_times(params_with(10, 0.5f, 0.5f, 1.0f));
  EXPECT_EQ(visible_dots(times, 0), 10u);
  EXPECT_EQ(visible_dots(times, -5), 10u);
  EXPECT_EQ(visible_dots(times, 1200), 2u);  // 0.5 s and 1.0 s
  EXPECT_EQ(visible_dots(times, 1000), 2u);  // a dot exactly at the end of life is shown
  EXPECT_EQ(visible_dots(times, 499), 0u);
}

TEST(ReticleSmoothing, RetentionFollowsTheFrameGap) {
  ReticleParams p;
  p.smooth_near = 0.2f;
  p.smooth_far = 0.8f;
  p.smooth_exponent = 1.0f;
  // At 100 ms a dot keeps the near/far blend; dot 0 sits at the 0.05 floor of the blend.
  EXPECT_FLOAT_EQ(retention(p, 0, 10, 100), 0.2f * 0.95f + 0.8f * 0.05f);
  EXPECT_FLOAT_EQ(retention(p, 5, 10, 100), 0.5f);
  EXPECT_FLOAT_EQ(retention(p, 9, 10, 100), 0.2f * 0.1f + 0.8f * 0.9f);
  // Half the gap keeps the square root.
  EXPECT_FLOAT_EQ(retention(p, 5, 10, 50), std::pow(0.5f, 0.5f));
  // Longer gaps and a clock that went back jump straight to the target; no gap keeps all.
  EXPECT_EQ(retention(p, 5, 10, 101), 0.0f);
  EXPECT_EQ(retention(p, 5, 10, 150), 0.0f);
  EXPECT_EQ(retention(p, 5, 10, -1), 0.0f);
  EXPECT_EQ(retention(p, 5, 10, 0), 1.0f);
}

TEST(ReticleSmoothing, RetentionIsClampedBetweenATenthAndAll) {
  ReticleParams p;
  p.smooth_near = -3.0f;
  p.smooth_far = -3.0f;
  EXPECT_FLOAT_EQ(retention(p, 3, 10, 100), 0.1f);
  p.smooth_near = 7.0f;
  p.smooth_far = 7.0f;
  EXPECT_FLOAT_EQ(retention(p, 3, 10, 100), 1.0f);
}

TEST(ReticleOf, NoneWithoutAWeaponRoundsOrLife) {
  struct Case {
    const char* what;
    void (*spoil)(Tank&);
  };
  const Case cases[] = {
      {"no weapon", [](Tank& t) { t.weapon.reset(); }},
      {"corpse", [](Tank& t) { t.corpse = true; }},
      {"no rounds", [](Tank& t) { t.ammo = 0; }},
  };
  for (const Case& c : cases) {
    Sight s(gun());
    c.spoil(s.t());
    s.state.last_time = 777;
    EXPECT_FALSE(s.at(1000)) << c.what;
    EXPECT_EQ(s.state.last_time, 777) << c.what;  // the state is left alone
  }
}

TEST(ReticleOf, WithoutTicksAllListsAreEmptyButTheImagesAreNamed) {
  for (const int32_t ticks : {0, -3}) {
    Sight s(gun());
    s.params.tick_count = ticks;
    s.params.show_spot = true;
    const auto r = s.at(1000);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->dots.empty());
    EXPECT_TRUE(r->spots.empty());
    EXPECT_TRUE(r->rings.empty());
    EXPECT_EQ(r->image, "dot.png");
    EXPECT_EQ(r->spot_image, "spot.png");
    EXPECT_EQ(r->ring_image, "ring.png");
    EXPECT_EQ(s.state.last_time, 1000);
  }
}

TEST(ReticleOf, AfterALongGapTheDotsLieOnThePath) {
  Sight s(gun());
  s.params.size = 0.7f;
  s.state.last_time = 850;  // 150 ms before
  // Whatever the state held, even values that are not numbers, plays no part after a gap.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (auto& pellet : s.state.positions) pellet.fill(Vec3{nan, nan, nan});
  for (auto& pellet : s.state.directions) pellet.fill(Vec3{nan, nan, nan});
  const auto r = s.at(1000);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->dots.size(), 5u);
  const Vec3 origin = s.t().position;
  const Vec3 muzzle = s.t().muzzle().translation;
  // Level gun facing +y, speed 100, gravity 10.
  auto path = [&](float T) { return muzzle + Vec3{0.0f, 1.0f, 0.0f} * (100.0f * T) + Vec3{0.0f, 0.0f, -5.0f * T * T}; };
  for (std::size_t k = 0; k < 5; ++k) {
    const float T = 0.5f + 0.5f * static_cast<float>(k);
    expect_near(r->dots[k].position, path(T), 1e-3f);
    expect_near(r->dots[k].direction, bv_assets::math::normalize_or_zero(path(T - 0.25f) - path(T)));
    EXPECT_EQ(r->dots[k].size, 0.7f);
    expect_near(s.state.positions[0][k], path(T) - origin, 1e-3f);
  }
}

TEST(ReticleOf, ANewStateStartsOnThePathAtTheFirstClocksOfAMission) {
  // A state made at mission start is first used within 100 ms of clock 0: its dots must not
  // glide in from the tank's origin.
  for (const int64_t now : {0, 40, 100}) {
    Sight s(gun());
    ReticleState reference;
    reference.last_time = now - 1000;
    ASSERT_TRUE(reticle_of(s.w, s.t(), s.params, reference, now));
    ReticleState fresh;
    const auto r = reticle_of(s.w, s.t(), s.params, fresh, now);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->dots.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(fresh.positions[0][k], reference.positions[0][k]) << now << " " << k;
      EXPECT_EQ(fresh.directions[0][k], reference.directions[0][k]) << now << " " << k;
    }
    EXPECT_EQ(fresh.last_time, now);
  }
}

TEST(ReticleOf, ALimitedLifeShowsOnlyTheDotsWithinIt) {
  auto w = gun();
  w->max_life_ms = 1200;
  Sight s(w);
  s.params.tick_count = 10;
  const auto r = s.at(1000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dots.size(), 2u);  // at 0.5 s and 1.0 s
}

TEST(ReticleOf, SmoothingKeepsPartOfTheOldPlaceWithinAHundredMilliseconds) {
  Sight s(gun());
  s.params.smooth_near = 0.3f;
  s.params.smooth_far = 0.9f;
  ASSERT_TRUE(s.at(1000));
  const auto before = s.state.positions[0];

  s.t().turret_yaw = 0.5f;  // the turret swings
  ReticleState fresh;
  fresh.last_time = -1000000;
  const auto target = reticle_of(s.w, s.t(), s.params, fresh, 1100);
  ASSERT_TRUE(target);

  const auto r = s.at(1100);
  ASSERT_TRUE(r);
  for (std::size_t k = 0; k < 5; ++k) {
    const float f = retention(s.params, k, 5, 100);
    const Vec3 want = fresh.positions[0][k] * (1.0f - f) + before[k] * f;
    expect_near(s.state.positions[0][k], want, 1e-3f);
  }
  // The far end lags more than the near end.
  EXPECT_GT(retention(s.params, 4, 5, 100), retention(s.params, 0, 5, 100));
}

TEST(ReticleOf, FanDrawsItsOuterAndMiddlePelletsRingOnlyItsCentreWidening) {
  auto fan = gun();
  fan->pellet_count = 5;
  fan->spread_angle = 20.0f;
  Sight f(fan);
  const auto rf = f.at(1000);
  ASSERT_TRUE(rf);
  EXPECT_EQ(rf->dots.size(), 15u);  // pellets 0, 2 and 4
  // The middle pellet's dots (the second group) lie straight ahead.
  EXPECT_NEAR(rf->dots[5].position.x, f.t().muzzle().translation.x, 1e-3f);
  EXPECT_GT(std::fabs(rf->dots[0].position.x - f.t().muzzle().translation.x), 1.0f);

  auto ring = gun();
  ring->pellet_count = 5;
  ring->spread_angle = 20.0f;
  ring->spread_ring = true;
  Sight g(ring);
  g.params.size = 0.5f;
  const auto rr = g.at(1000);
  ASSERT_TRUE(rr);
  ASSERT_EQ(rr->dots.size(), 5u);
  const Vec3 m = g.t().muzzle().translation - g.t().position;
  const float width = 2.0f * std::tan(20.0f * kDeg * 0.5f);
  for (std::size_t k = 0; k < 5; ++k) {
    const float want = std::max(0.5f, bv_assets::math::length(g.state.positions[0][k] - m) * width);
    EXPECT_FLOAT_EQ(rr->dots[k].size, want);
    if (k > 0) {
      EXPECT_GT(rr->dots[k].size, rr->dots[k - 1].size);
    }
  }
}

TEST(ReticleOf, SpotAndRingMarkTheFirstObstacleBeyondTheOwnTank) {
  auto w = gun();
  w->blast_radius = 1.5f;
  // West of the arena's box (x -45..-35), facing it; the muzzle lies inside the own hull box.
  Sight s(w, Vec3{-20.0f, 0.0f, 0.0f}, -1.0f, 0.0f);
  s.params.show_spot = true;
  s.params.spot_size_near = 1.0f;
  s.params.spot_size_far = 3.0f;
  const auto r = s.at(1000);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->spots.size(), 1u);
  // The first dot lies beyond the box, so the first segment meets its face at x = -35: the spot
  // sits 0.1 before it, at the near size.
  EXPECT_NEAR(r->spots[0].position.x, -34.9f, 1e-3f);
  EXPECT_FLOAT_EQ(r->spots[0].size, 1.0f);
  EXPECT_NEAR(r->spots[0].direction.x, -1.0f, 1e-2f);
  ASSERT_EQ(r->rings.size(), 1u);
  EXPECT_NEAR(r->rings[0].position.x, -35.0f, 1e-3f);
  expect_near(r->rings[0].direction, Vec3{1.0f, 0.0f, 0.0f});
  EXPECT_EQ(r->rings[0].size, 3.0f);

  s.params.show_spot = false;
  const auto hidden = s.at(1032);
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->spots.empty());
  EXPECT_TRUE(hidden->rings.empty());
}

TEST(ReticleOf, ASpotBetweenLaterDotsGrowsAndBacksOffWithItsPlaceAlongTheTrail) {
  // Dots every 5 units from the muzzle (x about -21) toward the box face at x = -35: the
  // segment from dot 1 to dot 2 meets it at the fraction r, so the spot sits at
  // u = (r x 2 + (1 - r) x 1) / 5 along the trail of five dots.
  auto w = gun();
  Sight s(w, Vec3{-20.0f, 0.0f, 0.0f}, -1.0f, 0.0f);
  s.params.show_spot = true;
  s.params.start_time = 0.05f;
  s.params.time_step = 0.05f;
  s.params.spot_size_near = 1.0f;
  s.params.spot_size_far = 3.0f;
  const auto r = s.at(1000);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->spots.size(), 1u);

  const Vec3 from = s.state.positions[0][1] + s.t().position;
  const Vec3 to = s.state.positions[0][2] + s.t().position;
  ASSERT_GT(from.x, -35.0f);
  ASSERT_LT(to.x, -35.0f);
  const float along = (from.x + 35.0f) / (from.x - to.x);
  const float u = (along * 2.0f + (1.0f - along) * 1.0f) / 5.0f;
  EXPECT_NEAR(r->spots[0].size, 1.0f * (1.0f - u) + 3.0f * u, 1e-4f);
  const Vec3 dir = bv_assets::math::normalize_or_zero(to - from);
  EXPECT_NEAR(r->spots[0].position.x, -35.0f - dir.x * (0.1f * (1.0f - u) + 2.0f * u), 1e-3f);
  expect_near(r->spots[0].direction, dir);
}

TEST(ReticleOf, WithoutAHitALimitedLifeSpotsTheLastVisibleDot) {
  auto w = gun();
  w->max_life_ms = 1200;
  w->blast_radius = 2.0f;
  Sight s(w);
  s.t().turret_pitch = -1.0f;  // gun raised 60 degrees: the path stays in the air
  s.params.show_spot = true;
  s.params.spot_size_far = 2.5f;
  const auto r = s.at(1000);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->dots.size(), 2u);
  ASSERT_EQ(r->spots.size(), 1u);
  EXPECT_EQ(r->spots[0].position, r->dots[1].position);
  EXPECT_EQ(r->spots[0].size, 2.5f);
  EXPECT_TRUE(r->rings.empty());  // no impact, no ring

  // Without a life time and without a hit there is no spot at all.
  auto endless = gun();
  Sight e(endless);
  e.t().turret_pitch = -1.0f;
  e.params.show_spot = true;
  const auto none = e.at(1000);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->spots.empty());
}

std::shared_ptr<ProjectileParams> mortar(int32_t pellets) {
  auto w = gun();
  w->launch_pitch_min = 20.0f;
  w->launch_pitch_max = 60.0f;
  w->launch_range_min = 20.0f;
  w->launch_range_max = 60.0f;
  w->pellet_count = pellets;
  w->spread_angle = 20.0f;
  w->blast_radius = 2.0f;
  return w;
}

TEST(ReticleOf, LobbedVolleyHalvesItsSpotsAndDrawsOneCarpetRing) {
  Sight s(mortar(3));
  s.params.tick_count = 20;
  s.params.start_time = 0.25f;
  s.params.time_step = 0.25f;
  s.params.show_spot = true;
  s.params.spot_size_near = 2.0f;
  s.params.spot_size_far = 2.0f;
  const auto r = s.at(1000);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->spots.size(), 3u);
  for (const auto& spot : r->spots) EXPECT_EQ(spot.size, 1.0f);
  EXPECT_LE(r->dots.size(), 20u);  // the first pellet only
  EXPECT_FALSE(r->dots.empty());
  ASSERT_EQ(r->rings.size(), 1u);
  const float reach = carpet_reach(s.t(), *s.weapon, r->rings[0].position.z - s.t().position.z, s.w.gravity);
  EXPECT_GT(reach, 0.0f);
  EXPECT_FLOAT_EQ(r->rings[0].size, 2.0f * (reach + 2.0f));
  EXPECT_NEAR(r->rings[0].position.z, 0.0f, 1e-3f);  // on the flat ground
}

// ------------------------------------------------------------------------------ carpet reach

TEST(CarpetReach, LevelFanSpreadsBySpeedTimesFallTime) {
  auto w = gun();
  w->pellet_count = 3;
  w->spread_angle = 20.0f;
  Sight s(w);
  const float h = s.t().muzzle().translation.z - s.t().position.z;
  // D = -5, b = -0.032 D; the outer pellets lie 20 degrees apart.
  const float b = 0.16f;
  const float t = (-b - std::sqrt(b * b + 20.0f * h)) / -10.0f;
  const float want = 100.0f * t * 2.0f * std::sin(10.0f * kDeg);
  EXPECT_NEAR(carpet_reach(s.t(), *w, 0.0f, 1.0f), want, want * 1e-4f);
}

TEST(CarpetReach, NothingLandsNothingSpreads) {
  auto single = gun();
  auto fan = gun();
  fan->pellet_count = 3;
  fan->spread_angle = 20.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::shared_ptr<ProjectileParams> weapon;
    float plane;
    float gravity;
  };
  const Case cases[] = {
      {"one pellet", single, 0.0f, 1.0f},         {"no gravity", fan, 0.0f, 0.0f},
      {"gravity upward", fan, 0.0f, -1.0f},       {"gravity not a number", fan, 0.0f, nan},
      {"plane above the apex", fan, 500.0f, 1.0f}, {"plane not a number", fan, nan, 1.0f},
  };
  for (const Case& c : cases) {
    Sight s(c.weapon);
    EXPECT_EQ(carpet_reach(s.t(), *c.weapon, c.plane, c.gravity), 0.0f) << c.what;
  }
}

TEST(CarpetReach, JitteredRingsMeasureEveryShotOfAVolleyAndHugeVolleysStayBounded) {
  auto w = mortar(5);
  w->spread_ring = true;
  w->spread_jitter = 1.0f;
  w->volley_size = 1;
  Sight s(w);
  const float one = carpet_reach(s.t(), *w, 0.0f, 1.0f);
  w->volley_size = 4;
  const float four = carpet_reach(s.t(), *w, 0.0f, 1.0f);
  EXPECT_GT(one, 0.0f);
  EXPECT_GE(four, one);  // the widest of more shots
  w->volley_size = std::numeric_limits<int32_t>::max();
  const float many = carpet_reach(s.t(), *w, 0.0f, 1.0f);
  EXPECT_TRUE(std::isfinite(many));
  EXPECT_GE(many, four);
}

}  // namespace
