/*
 * Runs the weapon, damage and corpse sections of a tank's step directly on a small world and
 * checks the tank's state, the spawned projectiles and the events. Range holds that world and one
 * tank; a test prepares parameters, config and tank fields, calls a section, then reads the
 * results. Fire timing rests on the world clock, which Range::step advances after each weapon
 * section, while damage and corpse tests call their sections without moving it. Events pile up in
 * the world's list when sections are called directly, so tests clear it between phases. One damage
 * test goes through World::tick instead, to pin the order of damage and kill across whole steps.
 */
#include "bv_game/tank_weapon.hpp"

#include "bv_base/angle.hpp"
#include "bv_game/bot.hpp"
#include "bv_game/world.hpp"
#include "bv_game/testing/scenario.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace bv_game;
using bv_game::testing::arena;
using bv_game::testing::facing;
using data::ProjectileParams;
using data::TankParams;
using geom::Mat3;
using geom::Vec3;
using vehicle::Move;
using vehicle::Tank;
using world::World;
namespace event = world::event;

// Makes a new object, so a test can change its fields without touching the one shell() returned.
std::shared_ptr<ProjectileParams> weapon_like_shell() {
  return std::make_shared<ProjectileParams>(*bv_game::testing::shell());
}

// Also a fresh copy. Tests edit it before handing it to Range, whose constructor takes the
// parameters as const.
std::shared_ptr<TankParams> params_like_test_tank() {
  return std::make_shared<TankParams>(*bv_game::testing::tank_params());
}

using bv_game::testing::events_of;

Move fire_move(bool fire) {
  Move m;
  m.fire = fire;
  return m;
}

// A world with one tank facing +y at the origin, its gun level.
struct Range {
  World w = arena();
  TankId id{};

  // The tank is looked up again by id through t(), so id must be set before the pitch is written.
  // A turret_pitch of 1 is the level gun here, not an angle of zero.
  explicit Range(std::shared_ptr<const TankParams> params = bv_game::testing::tank_params()) {
    id = w.add_tank_at(std::move(params), Vec3{0.0f, 0.0f, 0.0f}, facing(0.0f, 1.0f));
    t().turret_pitch = 1.0f;
  }
  // Looks the tank up on each call and dereferences the result unchecked, so it must not be used
  // once the tank has been removed from the world.
  Tank& t() { return *w.tank(id); }

  // One weapon section with the fire input as given; the clock then moves on by a step.
  void step(bool fire) {
    // The section sees the clock as it stands and the clock moves afterwards, so the first shot of
    // a test carries the exact clock the test set.
    tank_weapon::weapon_step(w, t(), fire_move(fire), t().rotation);
    w.clock += 32;
  }
};

// The clocks at which shots went off while fire was held as `held` says.
template <typename Held>
std::vector<int64_t> shot_times(Range& r, int64_t until, Held held) {
  // Times are sampled in steps of 32 ms from the current clock, with `until` included. The clock
  // stays where the loop left it, so a second call on the same Range carries on from there.
  std::vector<int64_t> times;
  while (r.w.clock <= until) {
    const std::size_t before = r.w.events.size();
    // Taken before the step, because step() has already moved the clock by the time the events are
    // read.
    const int64_t now = r.w.clock;
    r.step(held(now));
    // Looks just at the events this step appended; earlier ones stay in the list and would
    // otherwise be counted again.
    for (std::size_t i = before; i < r.w.events.size(); ++i) {
      if (std::holds_alternative<event::Fired>(r.w.events[i])) times.push_back(now);
    }
  }
  return times;
}

// ------------------------------------------------------------------------------ firing

TEST(TankWeapon, VolleyFiresAtTheReloadPaceThenWaitsForARelease) {
  auto w = weapon_like_shell();
  w->volley_size = 3;
  w->reload_ms = 200;
  w->volley_delay_ms = 500;
  Range r;
  r.w.set_projectile(r.id, w);  // at clock 0
  r.w.clock = 1024;
  // Held throughout: three shots, each the first step more than 200 ms after the last.
  const auto held = shot_times(r, 2200, [](int64_t) { return true; });
  // The steps fall on 1024 + 32n. 192 ms after the first shot is too early for a reload of 200,
  // 224 ms is enough, hence 1248 and then 1472. The volley of three is then spent and holding fire
  // adds nothing.
  EXPECT_EQ(held, (std::vector<int64_t>{1024, 1248, 1472}));
  EXPECT_EQ(r.t().ammo, 7);
  EXPECT_EQ(r.t().shots_fired, 3);
  EXPECT_EQ(r.t().burst_left, 0);

  // A release lets the next volley start at once: the volley delay has passed.
  const auto again = shot_times(r, 2300, [](int64_t now) { return now != 2208; });
  // The first call ran its last step at 2176, so this one begins at 2208, the released step. 2240
  // is 768 ms after the last shot, more than the delay of 500.
  EXPECT_EQ(again, (std::vector<int64_t>{2240}));
}

TEST(TankWeapon, ANewVolleyWaitsForTheVolleyDelaySinceTheLastShot) {
  auto w = weapon_like_shell();
  w->volley_size = 2;
  w->reload_ms = 100;
  w->volley_delay_ms = 1000;
  Range r;
  r.w.set_projectile(r.id, w);
  r.w.clock = 2048;
  // Shots at 2048 and 2176; released at 2208, pressed again from 2240 on: the next volley
  // starts only once the clock passes 2176 + 1000.
  const auto times = shot_times(r, 3400, [](int64_t now) { return now != 2208; });
  // 2176 is the first step more than 100 ms after 2048. 3168 is just 992 ms after that shot, so
  // the next volley opens at 3200, with fire held since 2240: a press made during the delay is
  // kept until the delay ends.
  EXPECT_EQ(times, (std::vector<int64_t>{2048, 2176, 3200, 3328}));
}

TEST(TankWeapon, FireScaleStretchesReloadAndVolleyDelay) {
  auto w = weapon_like_shell();
  w->volley_size = 2;
  w->reload_ms = 100;
  auto p = params_like_test_tank();
  p->fire_scale = 2.5f;  // reload 250 ms
  Range r(p);
  r.w.set_projectile(r.id, w);
  r.w.clock = 1024;
  const auto times = shot_times(r, 1400, [](int64_t) { return true; });
  // Unscaled, the second shot would come at 1152, 128 ms after the first. With 250 ms, 1248 is too
  // early at 224 ms and 1280 is the first step past it.
  EXPECT_EQ(times, (std::vector<int64_t>{1024, 1280}));
}

TEST(TankWeapon, ShotSpawnsEveryPelletAtTheMuzzleAndReportsTheFirst) {
  auto w = weapon_like_shell();
  w->pellet_count = 3;
  w->spread_angle = 20.0f;
  w->inherit_velocity = 0.5f;
  auto p = params_like_test_tank();
  p->damage_scale = 1.5f;
  Range r(p);
  r.w.set_projectile(r.id, w);
  r.t().velocity = Vec3{0.0f, 4.0f, 0.0f};
  r.w.clock = 1024;
  r.step(true);

  ASSERT_EQ(r.w.projectiles.size(), 3u);
  const auto fired = events_of<event::Fired>(r.w);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].projectile, w->name);
  EXPECT_EQ(fired[0].shooter, r.id);
  EXPECT_EQ(fired[0].first, r.w.projectiles[0].id);

  const geom::Affine muzzle = r.t().muzzle();
  // The shot counter has already gone up when the directions are drawn, so the first shot uses
  // seed 1, not 0. The same muzzle, seed and pitch must give the same directions, or the exact
  // comparisons below fail.
  const auto dirs = w->launch_dirs(muzzle, 1u, r.t().turret_pitch);  // seed: shots fired, now 1
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& proj = r.w.projectiles[i];
    EXPECT_EQ(proj.position, muzzle.translation);
    // Each pellet gets its own direction at full speed plus half the tank's velocity, here 2 units
    // along y.
    const Vec3 want = dirs[i] * w->velocity + Vec3{0.0f, 4.0f, 0.0f} * 0.5f;
    EXPECT_EQ(proj.velocity, want);
    EXPECT_EQ(proj.owner, r.id);
    EXPECT_EQ(proj.damage_scale, 1.5f);
  }
  // The middle pellet of the fan flies along the level gun; the others 10 degrees aside.
  EXPECT_NEAR(r.w.projectiles[1].velocity.x, 0.0f, 1e-3f);
  EXPECT_NEAR(r.w.projectiles[1].velocity.y, 100.0f + 2.0f, 1e-3f);
  // The spread of 20 degrees is the whole fan, so the outer pellets lie 10 degrees from the
  // middle: 100 * cos(10°) + 2 is about 100.48.
  EXPECT_NEAR(r.w.projectiles[0].velocity.y, 100.0f * std::cos(10.0f * bv_base::angle::kDegToRad) + 2.0f, 1e-3f);
}

TEST(TankWeapon, NoRoundsWithADefaultWeaponDryFiresOncePerVolley) {
  Range r;  // no weapon, no rounds; the default weapon is "shell"
  r.w.clock = 1024;
  // Pressed twice with a release between.
  for (int i = 0; i < 12; ++i) r.step(i != 6);
  // Steps 0 to 5 are one press and steps 7 to 11 the next. Each press gives one report however
  // long it is held.
  EXPECT_EQ(events_of<event::DryFired>(r.w).size(), 2u);
  EXPECT_EQ(r.t().dry_fires, 2);
  EXPECT_TRUE(events_of<event::Fired>(r.w).empty());
  EXPECT_TRUE(r.w.projectiles.empty());
  // A player's tank falls back to the default weapon without rounds.
  EXPECT_EQ(r.t().weapon, r.t().params->default_projectile);
  EXPECT_EQ(r.t().ammo, 0);
}

TEST(TankWeapon, WithoutAnyWeaponNothingFires) {
  auto p = params_like_test_tank();
  // With no default to fall back on, the trigger does not even count as a dry fire, unlike in the
  // test above.
  p->default_projectile.reset();
  Range r(p);
  r.w.clock = 1024;
  for (int i = 0; i < 5; ++i) r.step(true);
  EXPECT_TRUE(r.w.events.empty());
  EXPECT_EQ(r.t().dry_fires, 0);
  EXPECT_FALSE(r.t().weapon);
}

TEST(TankWeapon, EmptiedWeaponGivesWayToTheKeptOne) {
  auto first = weapon_like_shell();
  first->name = "first";
  auto second = weapon_like_shell();
  second->name = "second";
  Range r;
  r.t().weapon = second;
  // This is the last round, so the switch to the kept weapon happens within the very step that
  // fires it.
  r.t().ammo = 1;
  r.t().prev_weapon = first;
  r.t().prev_ammo = 3;
  r.t().trigger_released = true;
  r.w.clock = 1024;
  r.step(true);
  EXPECT_EQ(r.t().weapon, first);
  EXPECT_EQ(r.t().ammo, 3);
  // The kept weapon moves into use together with its rounds and its slot is emptied, so it cannot
  // be handed out twice.
  EXPECT_FALSE(r.t().prev_weapon);
  EXPECT_EQ(r.t().prev_ammo, 0);
}

TEST(TankWeapon, BotsRefillTheirDefaultWeapon) {
  Range r;
  r.w.set_ai(r.id, bv_game::testing::bot_ai());
  ASSERT_TRUE(r.t().bot);
  // A separate copy of the shell with one round left; firing it empties the weapon and forces the
  // bot's fallback. A player's tank gets the default weapon with no rounds instead.
  r.t().weapon = weapon_like_shell();
  r.t().ammo = 1;
  r.t().trigger_released = true;
  r.w.clock = 1024;
  r.step(true);
  EXPECT_EQ(r.t().weapon, r.t().params->default_projectile);
  EXPECT_EQ(r.t().ammo, 10);  // the default weapon's rounds
}

TEST(TankWeapon, PredictionReplayCountsTheShotWithoutSpawningOrReporting) {
  auto w = weapon_like_shell();
  Range r;
  r.w.set_projectile(r.id, w);
  r.w.config.authoritative = false;
  r.w.config.predict_fire = true;
  // A replay runs inputs again, so ammunition and shot count must advance while projectiles and
  // events, which belong to the first run, must not appear a second time.
  r.w.config.replaying = true;
  r.w.clock = 1024;
  r.step(true);
  EXPECT_EQ(r.t().ammo, 9);
  EXPECT_EQ(r.t().shots_fired, 1);
  EXPECT_TRUE(r.w.projectiles.empty());
  EXPECT_TRUE(r.w.events.empty());

  // Dry fire during a replay is counted but not reported either.
  r.t().ammo = 0;
  r.t().weapon.reset();
  // The step before held fire, so the release is set by hand; the trigger then counts as pressed
  // anew.
  r.t().trigger_released = true;
  r.w.clock = 4096;
  r.step(true);
  EXPECT_EQ(r.t().dry_fires, 1);
  EXPECT_TRUE(r.w.events.empty());
}

TEST(TankWeapon, AWorldThatNeitherDecidesNorPredictsShotsOnlyTurnsTheTurret) {
  Range r;
  r.w.set_projectile(r.id, weapon_like_shell());
  r.w.config.authoritative = false;
  r.w.clock = 1024;
  // Carries both fire and a turret turn, so the checks below can tell a skipped shot from a
  // skipped section. Range::step builds moves with fire alone, hence the direct call.
  Move m = fire_move(true);
  m.turret_yaw = 0.5f;
  tank_weapon::weapon_step(r.w, r.t(), m, r.t().rotation);
  EXPECT_NE(r.t().turret_yaw, 0.0f);
  EXPECT_EQ(r.t().ammo, 10);
  EXPECT_TRUE(r.w.events.empty());
}

TEST(TankWeapon, CorpsesAndStepsWithoutInputNeitherAimNorFire) {
  Range r;
  r.w.set_projectile(r.id, weapon_like_shell());
  r.w.clock = 1024;
  Move m = fire_move(true);
  m.turret_yaw = 0.5f;
  // The tank is still alive here, so this call tests the missing input by itself. The next one has
  // full input but a corpse, and the checks at the end cover both.
  tank_weapon::weapon_step(r.w, r.t(), std::nullopt, r.t().rotation);
  r.t().corpse = true;
  tank_weapon::weapon_step(r.w, r.t(), m, r.t().rotation);
  EXPECT_EQ(r.t().turret_yaw, 0.0f);
  EXPECT_EQ(r.t().ammo, 10);
  EXPECT_TRUE(r.w.events.empty());
}

TEST(TankWeapon, UnusableFireScalesNeverBreakTheTrigger) {
  // The reload converts with saturation: an endless one never comes round again, none at all
  // lets every step of a volley fire.
  struct Case {
    float scale;
    int32_t shots;  // in four steps with a volley of five under way (a finite scale restarts it)
  };
  const float inf = std::numeric_limits<float>::infinity();
  // NaN and minus infinity leave no wait, so all four steps fire. Plus infinity and 3e30 saturate
  // to a wait that outlasts the clock, so none does. With -3e30 the volley starts afresh and
  // yields one shot while fire stays held.
  for (const Case c : {Case{std::numeric_limits<float>::quiet_NaN(), 4}, Case{inf, 0}, Case{-inf, 4},
                       Case{3e30f, 0}, Case{-3e30f, 1}}) {
    auto p = params_like_test_tank();
    p->fire_scale = c.scale;
    Range r(p);
    r.w.set_projectile(r.id, weapon_like_shell());
    // One more than the four steps taken, so the volley cannot run out and limit the count by
    // itself.
    r.t().burst_left = 5;
    r.w.clock = 1024;
    for (int i = 0; i < 4; ++i) r.step(true);
    EXPECT_EQ(r.t().shots_fired, c.shots) << c.scale;
  }
}

TEST(TankWeapon, BotFireScaleGrowsWithTheTargetsDistance) {
  struct Case {
    Vec3 target;
    float scale;
  };
  // The distance is the sum of the absolute differences per axis: 100 + 40 + 10 = 150 gives 1 + 3
  // * 150 / 400 = 2.125. At exactly 400 the slope still applies and gives 4; the last case sums to
  // 401 and jumps to 10.
  for (const Case c : {Case{{0.0f, 0.0f, 0.0f}, 1.0f}, Case{{100.0f, -40.0f, 10.0f}, 1.0f + 3.0f * 150.0f / 400.0f},
                       Case{{0.0f, 400.0f, 0.0f}, 4.0f}, Case{{300.0f, 0.0f, 101.0f}, 10.0f}}) {
    Range r;
    const TankId other = r.w.add_tank_at(bv_game::testing::tank_params(), c.target, facing(0.0f, 1.0f));
    EXPECT_EQ(tank_weapon::fire_scale(r.w, r.t()), 1.0f);  // a player's tank
    r.w.set_ai(r.id, bv_game::testing::bot_ai());
    EXPECT_EQ(tank_weapon::fire_scale(r.w, r.t()), 1.0f);  // a bot without target
    r.t().bot->set_target({ai::kTargetTank, static_cast<uint32_t>(other)});
    EXPECT_FLOAT_EQ(tank_weapon::fire_scale(r.w, r.t()), c.scale);
    // The bot still holds the id of a tank that no longer exists, so the lookup has to cope with
    // finding nothing.
    r.w.remove_tank(other);
    EXPECT_EQ(tank_weapon::fire_scale(r.w, r.t()), 1.0f);  // the target is gone
  }
}

// ------------------------------------------------------------------------------ damage

TEST(TankDamage, KilledIsReportedByTheTanksNextStepThenItDropsItsFlag) {
  Range r;
  const FlagId flag = r.w.add_flag(bv_game::testing::flag(), Vec3{0.0f, 0.0f, 3.0f});
  carry::mount_at(r.w, 0, r.t());
  const TankId attacker = r.w.add_tank_at(bv_game::testing::tank_params(), Vec3{20.0f, 0.0f, 0.0f},
                                          facing(0.0f, 1.0f));
  // Drops whatever the setup reported, so that later event counts start from nothing.
  r.w.events.clear();

  r.w.apply_damage(r.id, attacker, 9.98f);
  tank_weapon::damage_step(r.w, r.t());
  EXPECT_FALSE(r.t().corpse);  // 9.98 is not above 10 - 0.01

  r.w.apply_damage(r.id, attacker, 1.0f);  // capped at 10
  // Applying damage just adds it up. The kill is decided in damage_step, even when the damage is
  // already at its cap.
  EXPECT_FALSE(r.t().corpse);
  r.w.events.clear();
  tank_weapon::damage_step(r.w, r.t());
  EXPECT_TRUE(r.t().corpse);
  ASSERT_EQ(r.w.events.size(), 2u);
  // The kill comes before the flag drop, and the attacker is the one remembered from apply_damage,
  // since damage_step is not told who fired.
  EXPECT_EQ(r.w.events[0], world::Event(event::Killed{attacker, r.id}));
  EXPECT_EQ(r.w.events[1], world::Event(event::FlagDropped{r.id, flag}));
  EXPECT_FALSE(r.t().carried_flag);
  const auto& f = *r.w.flag(flag);
  EXPECT_FALSE(f.carrier);
  EXPECT_EQ(f.last_carrier, r.id);
  EXPECT_EQ(f.pickup_block, 30);
  EXPECT_FALSE(f.resting);

  // A corpse is not killed again.
  r.w.events.clear();
  // The damage is still at its cap, so it is the corpse flag that keeps a second kill from being
  // reported.
  tank_weapon::damage_step(r.w, r.t());
  EXPECT_TRUE(r.w.events.empty());
}

TEST(TankDamage, AShotThatKillsDuringAStepIsReportedByTheNextStep) {
  World w = arena();
  const TankId shooter = w.add_tank_at(bv_game::testing::tank_params(), Vec3{0.0f, 0.0f, 0.0f}, facing(0.0f, 1.0f));
  const TankId victim = w.add_tank_at(bv_game::testing::tank_params(), Vec3{0.0f, 12.0f, 0.0f}, facing(0.0f, 1.0f));
  w.set_projectile(shooter, bv_game::testing::shell());
  w.tank(shooter)->turret_pitch = 1.0f;  // gun level
  w.tank(victim)->damage = 9.0f;         // one shell (damage 2) finishes it
  w.set_move(shooter, fire_move(true));

  // An optional, so that "no hit yet" differs from a list of events; it also ends the loop at the
  // first hit.
  std::optional<std::vector<world::Event>> hit_step;
  // At speed 100 and 0.032 s a step the shell covers 3.2 units, so the gap of 12 takes about four
  // steps; 40 is just a cap that keeps a miss from looping on.
  for (int i = 0; i < 40 && !hit_step; ++i) {
    auto events = w.tick();
    for (const auto& e : events) {
      if (const auto* d = std::get_if<event::Damaged>(&e); d && d->victim == victim) hit_step = events;
    }
  }
  // ASSERT leaves the test on failure, which the dereference on the next line relies on.
  ASSERT_TRUE(hit_step) << "the shell never hit";
  for (const auto& e : *hit_step) EXPECT_FALSE(std::holds_alternative<event::Killed>(e));
  EXPECT_FALSE(w.is_corpse(victim));

  const auto next = w.tick();
  int killed = 0;
  for (const auto& e : next) {
    if (const auto* k = std::get_if<event::Killed>(&e)) {
      ++killed;
      EXPECT_EQ(*k, (event::Killed{shooter, victim}));
    }
  }
  EXPECT_EQ(killed, 1);
  EXPECT_TRUE(w.is_corpse(victim));
}

TEST(TankDamage, AKillWithoutAFlagInTheWorldStillReportsTheDrop) {
  Range r;
  // No flag with this id was added. The drop is reported from the tank's own field, and finding no
  // such flag must not stop it.
  r.t().carried_flag = FlagId{77};
  // Written directly rather than through apply_damage, so no attacker is given and just the drop
  // event is compared in full.
  r.t().damage = 10.0f;
  tank_weapon::damage_step(r.w, r.t());
  ASSERT_EQ(r.w.events.size(), 2u);
  EXPECT_EQ(r.w.events[1], world::Event(event::FlagDropped{r.id, FlagId{77}}));
}

TEST(TankDamage, OutOfBoundsHurtsAndRepairWorksAgainstIt) {
  struct Case {
    const char* name;
    Vec3 position;
    float damage;  // after one step from 0, repair_rate 0.5
  };
  const float hurt = 0.1f - 0.5f * 0.032f;  // 0.084
  const Case cases[] = {
      {"test_tank", {50.0f, 50.0f, 0.0f}, 0.0f},        // inside the area
      {"test_tank", {-4.9f, 50.0f, 0.0f}, 0.0f},        // within the 5-unit margin
      {"test_tank", {-5.5f, 50.0f, 0.0f}, hurt},        // beyond the margin in x
      {"test_tank", {50.0f, 105.5f, 0.0f}, hurt},       // beyond the far edge in y
      {"test_tank", {50.0f, 50.0f, -100.0f}, hurt},     // at the floor
      {"bosstank", {-50.0f, 50.0f, -200.0f}, 0.0f},     // the boss is never out of bounds
      {"BossTank", {-50.0f, 50.0f, 0.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    auto p = params_like_test_tank();
    // The exemption goes by the name in the parameters and ignores case, as the two spellings of
    // the boss in the table show.
    p->name = c.name;
    p->repair_rate = 0.5f;
    Range r(p);
    r.w.area = world::Area{0.0f, 0.0f, 100.0f, 100.0f};
    r.t().position = c.position;
    // In the rows without harm the repair also applies, but damage starts at 0 and must not go
    // below it.
    tank_weapon::damage_step(r.w, r.t());
    EXPECT_FLOAT_EQ(r.t().damage, c.damage) << c.name << " " << c.position.x << " " << c.position.y;
  }
}

TEST(TankDamage, WithoutAnAreaOnlyTheFloorBounds) {
  Range r;
  r.t().position = Vec3{5000.0f, -5000.0f, 0.0f};
  tank_weapon::damage_step(r.w, r.t());
  EXPECT_EQ(r.t().damage, 0.0f);
  // Beneath the floor at -100, so harm applies even with no area set.
  r.t().position.z = -150.0f;
  tank_weapon::damage_step(r.w, r.t());
  EXPECT_FLOAT_EQ(r.t().damage, 0.1f);  // the test tank does not repair
}

TEST(TankDamage, RepairStopsAtZeroAndOnlyAuthoritativeWorldsDecide) {
  auto p = params_like_test_tank();
  // One step repairs 100 * 0.032 = 3.2, more than the 2 points of damage, so the result must be
  // clamped at 0.
  p->repair_rate = 100.0f;
  Range r(p);
  r.t().damage = 2.0f;
  tank_weapon::damage_step(r.w, r.t());
  EXPECT_EQ(r.t().damage, 0.0f);

  r.w.config.authoritative = false;
  r.t().damage = 10.0f;
  tank_weapon::damage_step(r.w, r.t());
  EXPECT_FALSE(r.t().corpse);
  // An authoritative step would have repaired this tank or killed it; here neither happens and the
  // damage stays exactly as set.
  EXPECT_EQ(r.t().damage, 10.0f);
  EXPECT_TRUE(r.w.events.empty());
}

// ------------------------------------------------------------------------------ corpse

std::shared_ptr<TankParams> corpse_params() {
  auto p = params_like_test_tank();
  // These times are compared with the corpse's age: the brain leaves once it passes 0.1, and
  // removal follows once it passes 0.2 + 0.1 = 0.3. At 0.032 a step that is the 4th and the 10th
  // step.
  p->fx.corpse_shake_time = 0.1f;
  p->fx.corpse_fade_time = 0.2f;
  p->fx.corpse_fade_speed = 0.1f;
  p->death_durations = {1.5f, 2.5f, 3.5f};
  auto brain = weapon_like_shell();
  brain->name = "brain";
  brain->velocity = 8.0f;
  brain->inherit_velocity = 0.5f;
  p->fx.brain_projectile = brain;
  return p;
}

TEST(TankCorpse, AgesEjectsItsBrainOnceAndIsRemovedAfterFading) {
  Range r(corpse_params());
  r.w.config.brain_eject = true;
  r.t().corpse = true;
  r.t().velocity = Vec3{2.0f, 0.0f, 0.0f};
  r.w.clock = 5000;

  // 0.032 and 0.064: not yet shaking.
  tank_weapon::corpse_step(r.w, r.t());
  tank_weapon::corpse_step(r.w, r.t());
  EXPECT_FALSE(r.t().brain_ejected);
  EXPECT_TRUE(r.w.events.empty());

  // Draws from a copy of the world's generator before the ejecting step, to foretell the index. A
  // name before :: is looked up among namespaces and types, so this local does not hide the rng
  // namespace.
  int32_t rng = r.w.rng;
  // 2 is the last index of the three death durations.
  const uint32_t index = rng::bounded(rng, 2);
  tank_weapon::corpse_step(r.w, r.t());  // 0.096 < 0.1
  tank_weapon::corpse_step(r.w, r.t());  // 0.128: ejects
  ASSERT_TRUE(r.t().brain_ejected);
  // Equal states mean the step made the same single draw as the copy; an extra draw would shift
  // every later random result.
  EXPECT_EQ(r.w.rng, rng);
  ASSERT_TRUE(r.t().death_anim);
  EXPECT_EQ(r.t().death_anim->index, index);
  EXPECT_EQ(r.t().death_anim->duration, r.t().params->death_durations[index]);

  ASSERT_EQ(r.w.projectiles.size(), 1u);
  const auto& brain = r.w.projectiles[0];
  const auto& g = r.t().params->geometry;
  // The seat is posed with the turret's current yaw and pitch, then carried into the world by the
  // tank's rotation and position below.
  const geom::Affine seat = g.posed_node(*g.seat, *r.t().params, r.t().turret_yaw, r.t().turret_pitch);
  EXPECT_EQ(brain.position, r.t().position + r.t().rotation * seat.translation);
  // The brain leaves along the seat's third axis at speed 8, plus half the corpse's velocity: 2 *
  // 0.5 = 1 along x.
  const Vec3 want = r.t().rotation * seat.matrix.cols[2] * 8.0f + Vec3{1.0f, 0.0f, 0.0f};
  EXPECT_EQ(brain.velocity, want);
  EXPECT_EQ(brain.owner, r.id);
  EXPECT_EQ(brain.damage_scale, 0.0f);
  EXPECT_EQ(brain.stopped_at, 5000);
  ASSERT_EQ(r.w.events.size(), 1u);
  EXPECT_EQ(r.w.events[0], world::Event(event::BrainEjected{"brain.dts", brain.id, r.id}));

  // 0.16 ... 0.288: no second brain; removal once the age passes 0.2 + 0.1.
  r.w.events.clear();
  for (int i = 0; i < 5; ++i) tank_weapon::corpse_step(r.w, r.t());
  EXPECT_EQ(r.w.projectiles.size(), 1u);
  EXPECT_FALSE(r.t().removed);
  // Taken before the step that removes the tank, because r.t() would then dereference an empty
  // lookup.
  Tank& corpse = r.t();
  tank_weapon::corpse_step(r.w, corpse);  // 0.32
  EXPECT_TRUE(corpse.removed);
  EXPECT_FALSE(r.w.tank(r.id));
  EXPECT_EQ(events_of<event::TankRemoved>(r.w).size(), 1u);
}

TEST(TankCorpse, WithoutDeathSequencesTheBrainWaits) {
  auto p = corpse_params();
  p->death_durations.clear();
  Range r(p);
  r.w.config.brain_eject = true;
  r.t().corpse = true;
  // One step brings the age to 0.182, past the shake time but short of removal, so the missing
  // durations are what holds the brain back. The generator must stay untouched as well.
  r.t().corpse_age = 0.15f;
  const int32_t rng = r.w.rng;
  tank_weapon::corpse_step(r.w, r.t());
  EXPECT_FALSE(r.t().brain_ejected);
  EXPECT_TRUE(r.w.projectiles.empty());
  EXPECT_EQ(r.w.rng, rng);
}

TEST(TankCorpse, AChosenDeathSequenceIsKeptAndNoBrainProjectileStillReports) {
  auto p = corpse_params();
  p->fx.brain_projectile.reset();
  Range r(p);
  r.w.config.brain_eject = true;
  r.t().corpse = true;
  r.t().corpse_age = 0.15f;
  // Its duration of 9 matches none of the parameters' durations, so a fresh choice would show even
  // if it picked index 2 again.
  r.t().death_anim = vehicle::DeathAnim{2, 9.0f};
  const int32_t rng = r.w.rng;
  tank_weapon::corpse_step(r.w, r.t());
  EXPECT_EQ(r.w.rng, rng);  // no draw
  EXPECT_EQ(r.t().death_anim, (vehicle::DeathAnim{2, 9.0f}));
  EXPECT_TRUE(r.w.projectiles.empty());
  ASSERT_EQ(r.w.events.size(), 1u);
  // The event is still sent with no projectile id, so a reader of it must allow for an empty one.
  EXPECT_EQ(r.w.events[0], world::Event(event::BrainEjected{"brain.dts", std::nullopt, r.id}));
}

TEST(TankCorpse, WorldsThatDoNotEjectBrainsAndClientTanksKeepTheirCorpse) {
  Range r(corpse_params());
  r.t().corpse = true;
  r.t().controlling_client = 1;
  // 50 steps of 0.032 make 1.6, far beyond the removal age of 0.3. The corpse goes on ageing but
  // stays, because a client controls it.
  for (int i = 0; i < 50; ++i) tank_weapon::corpse_step(r.w, r.t());
  EXPECT_FALSE(r.t().brain_ejected);
  EXPECT_FALSE(r.t().removed);
  EXPECT_TRUE(r.w.events.empty());
  EXPECT_GT(r.t().corpse_age, 1.5f);
}

TEST(TankCorpse, OnlyAuthoritativeWorldsAgeAndRemoveCorpses) {
  Range r(corpse_params());
  r.w.config.authoritative = false;
  r.t().corpse = true;
  r.t().corpse_age = 0.25f;
  tank_weapon::corpse_step(r.w, r.t());
  EXPECT_EQ(r.t().corpse_age, 0.25f);
  // Well past the removal age, so just the missing authority keeps this corpse in the world.
  r.t().corpse_age = 5.0f;
  tank_weapon::corpse_step(r.w, r.t());
  EXPECT_FALSE(r.t().removed);
}

}  // namespace
