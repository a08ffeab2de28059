/*
 * Drives the per-tank part of a world step and checks the state and events it leaves behind. Most
 * tests build a World, place one or two tanks, set a move or write fields directly, call tick and
 * then look at the tank, the pads or flags and the returned events. Tests that need ground or a
 * wall use the arena; the others use a world without gravity and a tank without spring travel, so
 * that a velocity set by hand persists. Where a random draw is expected, the test repeats it on a
 * copy of the generator state, taken before the step, and compares both the result and the state
 * left over.
 */
#include "bv_game/testing/scenario.hpp"
#include "tank_step.hpp"

#include "bv_game/rng.hpp"
#include "bv_game/world.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace bv_game {
namespace {

using geom::Mat3;
using geom::Vec3;
using vehicle::Move;
using tank_step::quantise_move;
using world::Event;
using world::World;
namespace ev = world::event;
namespace t = testing;

using bv_game::testing::events_of;

// A tank that neither touches ground nor falls: no terrain, no gravity and no spring travel,
// so its velocity changes only by the impulses under test.
std::shared_ptr<const data::TankParams> hover_params(int32_t boost_ticks = 5) {
  // Works on a copy, so the changes stay out of the parameters the other tests start from.
  // derive_suspension has to run after the range is changed, because it recomputes the values that
  // depend on it.
  auto p = std::make_shared<data::TankParams>(*t::tank_params());
  p->suspension_range = 0.0f;
  p->derive_suspension();
  p->boost_ticks = boost_ticks;
  return p;
}

World hover_world() {
  World w;
  w.gravity = 0.0f;
  return w;
}

data::TriggerShape plain_pad_shape() {
  data::TriggerShape shape = t::pad_shape();
  shape.collision.reset();
  return shape;
}

// ---- Move quantisation

TEST(TankStepQuantise, DriveAxesBecomeWholeSteps) {
  struct Case {
    float in;
    float out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The results fit scaling by 16, rounding down and clamping to -1..1: 0.05 gives 0.8 and so 0,
  // 0.0625 gives exactly 1, and -0.01 gives -0.16, which rounds down to a full -1. NaN ends at the
  // lower limit.
  const Case cases[] = {{-0.01f, -1.0f}, {0.05f, 0.0f},  {0.0f, 0.0f},   {0.0625f, 1.0f},
                        {1.7f, 1.0f},    {-1.5f, -1.0f}, {1.0f, 1.0f},   {-1.0f, -1.0f},
                        {0.5f, 1.0f},    {nan, -1.0f}};
  for (const Case& c : cases) {
    Move m;
    m.turn = c.in;
    m.drive = c.in;
    const Move q = quantise_move(m);
    EXPECT_EQ(q.turn, c.out) << c.in;
    EXPECT_EQ(q.drive, c.out) << c.in;
  }
}

TEST(TankStepQuantise, TurretInputsTakeSixteenBitsPerTurnAndWrap) {
  Move m;
  m.turret_yaw = 3.14f;
  m.turret_pitch = 3.15f;
  const Move q = quantise_move(m);
  // One unit is 2 pi / 65536. 3.14 is 32751.4 units and loses its fraction; 3.15 is 32855 whole
  // units, past the signed 16-bit maximum of 32767, so it wraps to 32855 - 65536 = -32681, about
  // -3.133.
  EXPECT_EQ(q.turret_yaw, 32751.0f * 9.58738019107841e-05f);
  EXPECT_NEAR(q.turret_yaw, 3.14f, 1e-3f);
  EXPECT_EQ(q.turret_pitch, -32681.0f * 9.58738019107841e-05f);
  EXPECT_NEAR(q.turret_pitch, -3.133f, 1e-3f);

  m.turret_yaw = std::numeric_limits<float>::infinity();
  m.turret_pitch = std::numeric_limits<float>::quiet_NaN();
  const Move extreme = quantise_move(m);
  // For infinity just a finite result is required, not a particular angle; NaN must become exactly
  // 0.
  EXPECT_TRUE(std::isfinite(extreme.turret_yaw));
  EXPECT_EQ(extreme.turret_pitch, 0.0f);
}

TEST(TankStepQuantise, ReservedFieldsClearedFireKept) {
  Move m;
  m.spare_axis = 0.7f;
  m.spare_word = 99;
  m.spare_bytes = {1, 2, 3, 4, 5, 6, 7};
  m.fire = true;
  const Move q = quantise_move(m);
  EXPECT_EQ(q.spare_axis, 0.0f);
  EXPECT_EQ(q.spare_word, 0u);
  EXPECT_EQ(q.spare_bytes, (std::array<uint8_t, 7>{}));
  EXPECT_TRUE(q.fire);
}

TEST(TankStepQuantise, PlayerMoveIsQuantisedOnlyWhenTheWorldSaysSo) {
  for (const bool quantise : {true, false}) {
    World w = t::arena();
    w.config.quantise_player_moves = quantise;
    const TankId id = w.add_tank_at(t::tank_params(), {0, 0, 0}, t::facing(0, 1));
    w.tick();  // settle on the ground
    ASSERT_TRUE(w.tank(id)->ground_contact);
    Move m;
    // A tiny left turn separates the two paths: quantised it becomes -1 and swings the hull, while
    // the raw -0.01 is stored as it is but leaves the forward column exactly unchanged.
    m.turn = -0.01f;
    w.set_move(id, m);
    w.tick();
    const vehicle::Tank& tk = *w.tank(id);
    if (quantise) {
      EXPECT_EQ(tk.drive_input[0], -1.0f);
      EXPECT_NE(tk.rotation.cols[1], (Vec3{0, 1, 0})) << "a full left turn";
    } else {
      EXPECT_EQ(tk.drive_input[0], -0.01f);
      EXPECT_EQ(tk.rotation.cols[1], (Vec3{0, 1, 0}));
    }
  }
}

TEST(TankStep, IgnoredPlayerMovesLeaveTurretAndWeaponAlone) {
  World w = t::arena();
  w.config.ignore_player_moves = true;
  const TankId id = w.add_tank_at(t::tank_params(), {0, 0, 0}, Mat3{});
  Move m;
  m.turret_yaw = 1.0f;
  m.fire = true;
  m.drive = 1.0f;
  w.set_move(id, m);
  const auto events = w.tick();
  EXPECT_TRUE(events_of<ev::Fired>(events).empty());
  EXPECT_TRUE(w.projectiles.empty());
  EXPECT_EQ(w.tank(id)->turret_yaw, 0.0f);
}

TEST(TankStep, BrainThinksOnlyInAnAuthoritativeWorld) {
  for (const bool authoritative : {true, false}) {
    World w = t::arena();
    const TankId id = w.add_tank_at(t::tank_params(), {0, 0, 0}, Mat3{});
    w.spawn_points = {{50, 50, 0}, {-50, 50, 0}};
    w.set_ai(id, t::bot_ai());
    w.config.authoritative = authoritative;
    // The main generator serves as the sign of thinking: the bot draws from it within ten steps
    // when the world is authoritative, and the state must stay the same when it is not.
    const int32_t rng = w.rng;
    for (int i = 0; i < 10; ++i) w.tick();
    EXPECT_EQ(w.rng != rng, authoritative);
    if (!authoritative) {
      EXPECT_EQ(w.tank(id)->turret_yaw, 0.0f);
    }
  }
}

// ---- Separation

TEST(TankStepSeparation, TanksAtOnePointPartAlongTheSmallerIdentifiersDirection) {
  World w = t::arena();
  const TankId a = w.add_tank_at(t::tank_params(), {0, 0, 0}, Mat3{});
  const TankId b = w.add_tank_at(t::tank_params(), {0, 0, 0}, Mat3{});
  w.tick();
  // Tanks at the same point have no direction between them, so the angle is taken from the
  // identifier: 2.399963 radians, about 137.5 degrees, per unit. Tank a moves 0.25 along it and
  // tank b 0.25 the opposite way, which keeps their midpoint in place.
  const float angle = 2.399963f * static_cast<float>(static_cast<uint32_t>(a));
  const Vec3 pa = w.tank(a)->position;
  const Vec3 pb = w.tank(b)->position;
  EXPECT_NEAR(pa.x, 0.25f * std::cos(angle), 1e-4f);
  EXPECT_NEAR(pa.y, 0.25f * std::sin(angle), 1e-4f);
  EXPECT_NEAR(pb.x, -0.25f * std::cos(angle), 1e-4f);
  EXPECT_NEAR(pb.y, -0.25f * std::sin(angle), 1e-4f);

  // Each further step adds at most 0.25 per tank.
  w.tick();
  const Vec3 d = w.tank(a)->position - w.tank(b)->position;
  // Two steps of 0.25 for each of two tanks: 2 * 2 * 0.25 = 1.
  EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y), 1.0f, 1e-3f);
}

TEST(TankStepSeparation, SwitchedOffOrFadedCorpsesDoNotPush) {
  for (const bool faded : {false, true}) {
    World w = t::arena();
    w.config.tank_separation = faded;  // off in the first round; on, but with a faded corpse, in the second
    const TankId a = w.add_tank_at(t::tank_params(), {0, 0, 0}, Mat3{});
    const TankId b = w.add_tank_at(t::tank_params(), {0, 0, 0}, Mat3{});
    if (faded) {
      w.tank(b)->corpse = true;
      // Half a second past the fade time, so the corpse no longer counts as an obstacle.
      w.tank(b)->corpse_age = w.tank(b)->params->fx.corpse_fade_time + 0.5f;
      w.tank(b)->controlling_client = 1;  // keep the corpse in the world
    }
    w.tick();
    // Compared exactly, since even a tiny push would show that the pair was still handled.
    EXPECT_EQ(w.tank(a)->position.x, 0.0f) << faded;
    EXPECT_EQ(w.tank(a)->position.y, 0.0f) << faded;
  }
}

// ---- Unstuck kick

TEST(TankStepUnstuck, StillTankInTheAirIsKickedOnThe32ndStep) {
  // With no gravity and no contact the tank stays perfectly still, so the counter grows by one a
  // step: 31 steps leave it at 31 and the next one kicks.
  World w = hover_world();
  const TankId id = w.add_tank_at(hover_params(), {0, 0, 5}, Mat3{});
  for (int step = 1; step <= 31; ++step) {
    w.tick();
    ASSERT_FALSE(w.tank(id)->ground_contact);
    ASSERT_EQ(w.tank(id)->velocity, Vec3{}) << step;
    ASSERT_EQ(w.tank(id)->unstuck_counter, step);
  }
  // The copy has to be taken right before the kicking step. random_dir advances it, so afterwards
  // it holds both the expected direction and the state the world must end with.
  int32_t aux = w.rng_aux;
  const Vec3 expected = rng::random_dir(aux, {0, 0, 1}, 0.0f, 90.0f, 0.0f, 360.0f) * 5.0f;
  const int32_t main_rng = w.rng;
  w.tick();
  const Vec3 v = w.tank(id)->velocity;
  EXPECT_EQ(v, expected);
  EXPECT_NEAR(bv_assets::math::length(v), 5.0f, 1e-4f);
  // The direction leans 0 to 90 degrees away from straight up, so the kick can be level but not
  // downward, apart from rounding.
  EXPECT_GE(v.z, -1e-5f);
  // Equal states mean the kick drew exactly as much as one random_dir call, and from the auxiliary
  // generator; the main one, which other rules share, must not move.
  EXPECT_EQ(w.rng_aux, aux);
  EXPECT_EQ(w.rng, main_rng);
}

TEST(TankStepUnstuck, NonAuthoritativeWorldClearsSpringsButDrawsNothing) {
  World w = hover_world();
  w.config.authoritative = false;
  const TankId id = w.add_tank_at(hover_params(), {0, 0, 5}, Mat3{});
  // The ones are markers: nothing else in the hover world changes them, so their clearing on step
  // 32 shows that the unstuck branch ran even though no kick was given.
  w.tank(id)->spring_velocities = {1, 1, 1, 1};
  for (int step = 1; step <= 31; ++step) w.tick();
  EXPECT_EQ(w.tank(id)->spring_velocities, (std::array<float, 4>{1, 1, 1, 1}));
  w.tick();
  EXPECT_EQ(w.tank(id)->spring_velocities, (std::array<float, 4>{}));
  EXPECT_EQ(w.tank(id)->velocity, Vec3{});
  EXPECT_EQ(w.rng_aux, rng::kAuxSeed);
}

TEST(TankStepUnstuck, MovingOrGroundedTanksKeepTheCounterAtZero) {
  World w = hover_world();
  const TankId id = w.add_tank_at(hover_params(), {0, 0, 5}, Mat3{});
  // Fast enough not to count as still, and with no gravity or ground the speed lasts through all
  // the steps.
  w.tank(id)->velocity = {0.4f, 0, 0};  // |v|^2 = 0.16
  // 40 steps go beyond the 32 a kick needs, so a counter that grew by mistake would show.
  for (int i = 0; i < 40; ++i) w.tick();
  EXPECT_EQ(w.tank(id)->unstuck_counter, 0);

  World g = t::arena();
  // The opposite case: this tank does stand still, and it is the ground contact that holds its
  // counter at zero.
  const TankId on_ground = g.add_tank_at(t::tank_params(), {0, 0, 0}, Mat3{});
  for (int i = 0; i < 40; ++i) g.tick();
  EXPECT_TRUE(g.tank(on_ground)->ground_contact);
  EXPECT_EQ(g.tank(on_ground)->unstuck_counter, 0);
}

// ---- Collisions

TEST(TankStepCollisions, TankPressedIntoAWallFromTheStartIsStopped) {
  World w = t::arena();  // the box static spans x -45..-35
  // The centre is already half a unit inside the wall face at x = -35, so there is no free part of
  // the move to keep.
  const TankId id = w.add_tank_at(t::tank_params(), {-35.5f, 0, 0}, t::facing(-1, 0));
  w.tick();
  vehicle::Tank& tk = *w.tank(id);
  tk.velocity = {-5, 0, 0};
  // A copy, because tk refers to the live tank, which the next tick changes.
  const Vec3 before = tk.position;
  w.tick();
  // A move blocked from its start clears the whole velocity and the spring velocities and leaves x
  // and y exactly where they were. The height is not compared.
  EXPECT_EQ(w.tank(id)->velocity, Vec3{});
  EXPECT_EQ(w.tank(id)->spring_velocities, (std::array<float, 4>{}));
  EXPECT_EQ(w.tank(id)->position.x, before.x);
  EXPECT_EQ(w.tank(id)->position.y, before.y);
}

TEST(TankStepCollisions, TurnBlockedAtAWallFallsBackToMovingThePositionAlone) {
  // The tank drives along the wall with its left side 0.001 from it; turning swings a left
  // corner into the wall within the first eighth, so the full move is blocked from the start.
  // The position-only move along the wall is free: the tank slides on, keeps its start
  // rotation and its speed.
  World w = t::arena();  // the box static's face is at x = -35
  // The wall face at -35 plus half the hull width of 1.3 plus a gap of 0.001 gives -33.699. A
  // wider gap could let the corner swing free, and a smaller x would start the tank in contact.
  const TankId id = w.add_tank_at(t::tank_params(), {-33.699f, 0, 0}, t::facing(0, 1));
  w.tick();
  ASSERT_TRUE(w.tank(id)->settled);
  vehicle::Tank& tk = *w.tank(id);
  tk.velocity = {0, 5, 0};
  const Vec3 start = tk.position;
  const Mat3 start_rotation = tk.rotation;
  Move m;
  m.turn = 1.0f;
  w.set_move(id, m);
  const auto events = w.tick();
  ASSERT_EQ(events_of<ev::Collided>(events).size(), 1u);
  const vehicle::Tank& after = *w.tank(id);
  EXPECT_EQ(after.rotation, start_rotation);
  // The position advances by the velocity the step ends with, over a step of 0.032 s. The speed
  // may drop a little from 5, hence the looser bound below.
  EXPECT_EQ(after.position, start + after.velocity * 0.032f);
  EXPECT_GT(after.velocity.y, 4.0f);
  EXPECT_GT(after.position.y, start.y);
}

// ---- Boost pads

struct BoostRig {
  World world = hover_world();
  TankId tank{};
  TriggerId pad{};
};

// Puts the tank at the pad's origin, so the first tick is the entering step. The boost parameters
// are copied before mode and delay are changed. Without gravity, whatever velocity the tank gains
// comes from the pad.
BoostRig boost_rig(int32_t boost_ticks, uint8_t mode, Vec3 velocity, int32_t advance_delay = 0) {
  BoostRig r;
  auto bp = std::make_shared<data::BoostParams>(*t::boost());
  bp->mode = mode;
  bp->advance_delay_on_enter = advance_delay;
  r.pad = r.world.add_boost("boost", t::at({0, 0, 0}), plain_pad_shape(), bp);
  r.tank = r.world.add_tank_at(hover_params(boost_ticks), {0, 0, 0}, Mat3{});
  r.world.tank(r.tank)->velocity = velocity;
  return r;
}

TEST(TankStepBoost, ImpulseArrivesInTheLastStepsOfTheBoost) {
  struct Case {
    int32_t boost_ticks;
    std::vector<float> vz;  // tank velocity z after each step following the entering one
  };
  // Entering sets a counter to twice boost_ticks; the first half waits and each step of the second
  // half adds impulse / boost_ticks. For 5 ticks that is five steps at 0, then 20 / 5 = 4 a step
  // up to 20. Counts below 1 behave like 1: one waiting step, then all 20 at once.
  const Case cases[] = {
      {5, {0, 0, 0, 0, 0, 4, 8, 12, 16, 20, 20, 20}},
      {1, {0, 20, 20, 20}},
      // No steps at all in the definition: the whole impulse still arrives, in one step.
      {0, {0, 20, 20, 20}},
      {-3, {0, 20, 20}},
  };
  for (const Case& c : cases) {
    BoostRig r = boost_rig(c.boost_ticks, 0, {});
    const auto entering = r.world.tick();
    const auto used = events_of<ev::PadUsed>(entering);
    ASSERT_EQ(used.size(), 1u) << c.boost_ticks;
    EXPECT_EQ(used[0].pad, r.pad);
    EXPECT_EQ(used[0].tank, r.tank);
    EXPECT_EQ(used[0].impulse, (Vec3{0, 0, 20}));
    // The entering step reports the impulse but does not yet apply any of it.
    EXPECT_EQ(r.world.tank(r.tank)->velocity.z, 0.0f);
    for (std::size_t i = 0; i < c.vz.size(); ++i) {
      r.world.tick();
      EXPECT_NEAR(r.world.tank(r.tank)->velocity.z, c.vz[i], 1e-4f)
          << "boost_ticks " << c.boost_ticks << ", step " << i + 1;
    }
  }
}

TEST(TankStepBoost, ModesSubtractTheTanksVelocity) {
  struct Case {
    uint8_t mode;
    Vec3 impulse;
  };
  // The pad gives (0, 0, 20) and the tank moves at (3, 0, 4). Mode 0 leaves the impulse alone,
  // mode 1 subtracts the whole velocity, giving (-3, 0, 16), and mode 2 takes away just the part
  // along the impulse, 20 - 4 = 16, and leaves the sideways motion alone.
  const Case cases[] = {{0, {0, 0, 20}}, {1, {-3, 0, 16}}, {2, {0, 0, 16}}};
  for (const Case& c : cases) {
    BoostRig r = boost_rig(5, c.mode, {3, 0, 4});
    const auto used = events_of<ev::PadUsed>(r.world.tick());
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].impulse, c.impulse) << int(c.mode);
    EXPECT_EQ(r.world.tank(r.tank)->boost_velocity, c.impulse / 5.0f);
    EXPECT_EQ(r.world.tank(r.tank)->boost_ticks, 10);
  }
}

TEST(TankStepBoost, EnteringAdvancesTheStateEndWhenTheBoostSaysSo) {
  BoostRig r = boost_rig(5, 0, {}, 700);
  // The new end counts from the clock at which the step runs: 3200 + 700 = 3900.
  r.world.clock = 3200;
  r.world.tick();
  const auto* boost = std::get_if<pads::Boost>(&r.world.trigger(r.pad)->kind);
  ASSERT_NE(boost, nullptr);
  EXPECT_EQ(boost->state_end, std::optional<int64_t>(3900));
}

TEST(TankStepBoost, PredictingWorldBoostsOnlyWhenAskedAndTellsNobody) {
  for (const bool predict : {false, true}) {
    BoostRig r = boost_rig(5, 0, {}, 700);
    r.world.config.authoritative = false;
    r.world.config.predict_boosts = predict;
    // This pointer is read again after the tick, so the trigger must stay at the same place in
    // memory while the world steps.
    const auto* boost = std::get_if<pads::Boost>(&r.world.trigger(r.pad)->kind);
    const auto state_end = boost->state_end;
    const auto events = r.world.tick();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(boost->state_end, state_end);
    // The pad is tracked either way; predict_boosts decides just whether the boost counter starts.
    // Reporting the use and moving state_end are left to an authoritative world.
    EXPECT_EQ(r.world.tank(r.tank)->current_pad, std::optional<TriggerId>(r.pad));
    EXPECT_EQ(r.world.tank(r.tank)->boost_ticks, predict ? 10 : 0);
  }
}

TEST(TankStepBoost, SecondEntryDuringABoostDoesNotRestartIt) {
  BoostRig r = boost_rig(5, 0, {});
  r.world.tick();  // enters: 10 steps of boost
  r.world.tick();
  r.world.tick();
  // Step off the pad and back on.
  r.world.tank(r.tank)->position = {50, 0, 0};
  r.world.tick();
  EXPECT_EQ(r.world.tank(r.tank)->current_pad, std::nullopt);
  r.world.tank(r.tank)->position = {0, 0, 0};
  const auto used = events_of<ev::PadUsed>(r.world.tick());
  ASSERT_EQ(used.size(), 1u);
  // The counter goes 10 on entry, 9 and 8 on the pad, 7 off it and 6 on return. The second entry
  // is still reported as a use, but it must not set the counter back to 10.
  EXPECT_EQ(r.world.tank(r.tank)->boost_ticks, 6);
}

// ---- Power-up pads

struct PadRig {
  World world = hover_world();
  TankId tank{};
  TriggerId first{};
  TriggerId second{};
};

// The pads' boxes span x -1..1 and 2..4. With a reach of about 2.35 a tank at 0 or 1.5 touches
// both, at -1.5 the first alone, at 5 the second alone and at 30 neither. When both are touched on
// entry, the first one added wins.
PadRig pad_rig(int32_t max_off_ms) {
  PadRig r;
  auto pp = std::make_shared<data::PowerUpParams>(*t::power_up());
  pp->max_off_ms = max_off_ms;
  // Keeps the minimum from exceeding the maximum; with both at 0 the pad does not switch off.
  if (max_off_ms == 0) pp->min_off_ms = 0;
  r.first = r.world.add_power_up("one", t::at({0, 0, 0}), plain_pad_shape(), pp);
  r.second = r.world.add_power_up("two", t::at({3, 0, 0}), plain_pad_shape(), pp);
  r.tank = r.world.add_tank_at(hover_params(), {0, 0, 0}, Mat3{});
  return r;
}

TEST(TankStepPads, EnteringASwitchingPadTurnsItOffForADrawnTime) {
  PadRig r = pad_rig(3000);
  r.world.clock = 6400;
  // Copied before the tick, so that the draw made here is the one the world will make.
  int32_t rng = r.world.rng;
  const double u = rng::draw_f32(rng);
  const auto events = r.world.tick();
  // The order matters to listeners: the entry is reported before the pad goes off.
  ASSERT_EQ(events.size(), 2u);
  const auto* entered = std::get_if<ev::PowerUpEntered>(&events[0]);
  ASSERT_NE(entered, nullptr);
  EXPECT_EQ(*entered, (ev::PowerUpEntered{"health_pad", r.first, r.tank}));
  EXPECT_EQ(events[1], Event(ev::PowerUpSwitched{r.first, false}));
  const auto& pad = *r.world.trigger(r.first);
  EXPECT_FALSE(pad.on);
  // The off time is 1000 ms plus up to 2000 ms by the draw, added to the clock of 6400, hence the
  // range 7400 to 9400. Keep the doubles and the grouping of the sum: another order could round
  // differently and change the truncated value.
  EXPECT_EQ(pad.off_until, static_cast<int64_t>(2000.0 * u + (1000.0 + 6400.0)));
  EXPECT_GE(pad.off_until, 7400);
  EXPECT_LE(pad.off_until, 9400);
  EXPECT_EQ(r.world.rng, rng);
}

TEST(TankStepPads, PadThatNeverSwitchesOffOnlyReportsTheEntry) {
  PadRig r = pad_rig(0);
  const int32_t rng = r.world.rng;
  const auto events = r.world.tick();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::PowerUpEntered>(events[0]));
  EXPECT_TRUE(r.world.trigger(r.first)->on);
  // A pad that stays on must not consume a random number, or every later draw in the world would
  // shift.
  EXPECT_EQ(r.world.rng, rng);
}

TEST(TankStepPads, MovingOntoAnAdjacentPadKeepsTheFirstUntilNoPadIsTouched) {
  PadRig r = pad_rig(0);
  r.world.tick();
  ASSERT_EQ(r.world.tank(r.tank)->current_pad, std::optional<TriggerId>(r.first));

  // Both pads in reach, then only the second: still the first, no new entry.
  r.world.tank(r.tank)->position = {1.5f, 0, 0};
  EXPECT_TRUE(r.world.tick().empty());
  r.world.tank(r.tank)->position = {5, 0, 0};
  EXPECT_TRUE(r.world.tick().empty());
  EXPECT_EQ(r.world.tank(r.tank)->current_pad, std::optional<TriggerId>(r.first));

  // No pad at all: the first is left.
  r.world.tank(r.tank)->position = {30, 0, 0};
  const auto left = r.world.tick();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], Event(ev::PowerUpLeft{"health_pad", r.first, r.tank}));
  EXPECT_EQ(r.world.tank(r.tank)->current_pad, std::nullopt);

  // Back onto the second: now it is entered.
  r.world.tank(r.tank)->position = {5, 0, 0};
  const auto entered = r.world.tick();
  ASSERT_EQ(entered.size(), 1u);
  EXPECT_EQ(entered[0], Event(ev::PowerUpEntered{"health_pad", r.second, r.tank}));
}

TEST(TankStepPads, TouchUsesTheTankReachAroundThePadBox) {
  // Reach: half the hull diagonal (2.6, 2.6, 2.6) plus 0.1, about 2.352; pad box -1..1.
  const float reach = 0.5f * std::sqrt(3.0f * 2.6f * 2.6f) + 0.1f;
  for (const float gap : {-0.01f, 0.01f}) {
    PadRig r = pad_rig(0);
    // Places the tank 0.01 inside and 0.01 outside the limit, measured from the box face at y =
    // -1. The inner one must enter a pad and the outer one must not.
    r.world.tank(r.tank)->position = {0, -(1.0f + reach + gap), 0};
    const auto events = r.world.tick();
    EXPECT_EQ(events.size(), gap < 0 ? 1u : 0u) << gap;
  }
}

TEST(TankStepPads, PadFlattenedToNothingIsNeverTouched) {
  // A mission may scale a pad to zero on one axis; its frame has no inverse, so no point can be
  // taken into it, and the tank standing at its origin enters nothing.
  World w = hover_world();
  geom::Affine flat = t::at({0, 0, 0});
  flat.matrix.cols[2] = Vec3{};
  w.add_power_up("flat", flat, plain_pad_shape(), t::power_up());
  const TankId id = w.add_tank_at(hover_params(), {0, 0, 0}, Mat3{});
  EXPECT_TRUE(w.tick().empty());
  EXPECT_EQ(w.tank(id)->current_pad, std::nullopt);
}

TEST(TankStepPads, PadSwitchedOffUnderTheTankStillHoldsIt) {
  PadRig r = pad_rig(3000);
  r.world.tank(r.tank)->position = {-1.5f, 0, 0};  // on the first pad only
  ASSERT_EQ(r.world.tick().size(), 2u);  // entered, switched off
  // A pad that is off cannot be entered, but it keeps a tank that is already on it. Were it
  // dropped here, the tank would enter it afresh as soon as it came back on.
  EXPECT_TRUE(r.world.tick().empty()) << "no leave while the pad is still touched";
  EXPECT_EQ(r.world.tank(r.tank)->current_pad, std::optional<TriggerId>(r.first));
}

TEST(TankStepPads, SwitchedOffPadIsNotEntered) {
  PadRig r = pad_rig(0);
  r.world.tank(r.tank)->position = {-1.5f, 0, 0};
  r.world.trigger(r.first)->on = false;
  // Far beyond the clock, so that the pad does not switch itself on again during the tick.
  r.world.trigger(r.first)->off_until = 1'000'000;
  EXPECT_TRUE(r.world.tick().empty());
  EXPECT_EQ(r.world.tank(r.tank)->current_pad, std::nullopt);
}

// Entering and leaving still update current_pad, but no event is sent, the pad stays on and
// nothing is drawn, even with a pad that would switch off in an authoritative world.
TEST(TankStepPads, NonAuthoritativeWorldOnlyTracksTheCurrentPad) {
  PadRig r = pad_rig(3000);
  r.world.config.authoritative = false;
  const int32_t rng = r.world.rng;
  EXPECT_TRUE(r.world.tick().empty());
  EXPECT_EQ(r.world.tank(r.tank)->current_pad, std::optional<TriggerId>(r.first));
  EXPECT_TRUE(r.world.trigger(r.first)->on);
  r.world.tank(r.tank)->position = {30, 0, 0};
  EXPECT_TRUE(r.world.tick().empty());
  EXPECT_EQ(r.world.tank(r.tank)->current_pad, std::nullopt);
  EXPECT_EQ(r.world.rng, rng);
}

// ---- Flags

struct FlagRig {
  World world = hover_world();
  TankId tank{};
  FlagId flag{};
};

FlagRig flag_rig(Vec3 flag_at, bool no_pickup = false) {
  FlagRig r;
  auto fp = std::make_shared<data::FlagParams>(*t::flag());
  fp->no_pickup = no_pickup;
  r.tank = r.world.add_tank_at(hover_params(), {0, 0, 0}, Mat3{});
  r.flag = r.world.add_flag(fp, flag_at);
  // back() is the flag just added. It starts at rest so that a cleared mark later shows that it
  // was kicked.
  r.world.flags.back().resting = true;
  return r;
}

TEST(TankStepFlags, LooseFlagInReachIsPickedUp) {
  FlagRig r = flag_rig({3, 0, 1});
  const auto events = r.world.tick();
  const auto picked = events_of<ev::FlagPickedUp>(events);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], (ev::FlagPickedUp{r.flag, r.tank}));
  EXPECT_EQ(r.world.tank(r.tank)->carried_flag, std::optional<FlagId>(r.flag));
  EXPECT_EQ(r.world.flag(r.flag)->carrier, std::optional<TankId>(r.tank));
}

TEST(TankStepFlags, FlagOutOfReachOrJustDroppedByTheTankStaysLoose) {
  FlagRig far = flag_rig({10, 0, 1});
  EXPECT_TRUE(events_of<ev::FlagPickedUp>(far.world.tick()).empty());

  FlagRig dropped = flag_rig({3, 0, 1});
  // The block applies to the tank named as last carrier: both fields have to be set for this tank
  // to be turned away, and the refused touch leaves them as they are.
  dropped.world.flag(dropped.flag)->last_carrier = dropped.tank;
  dropped.world.flag(dropped.flag)->pickup_block = 5;
  EXPECT_TRUE(events_of<ev::FlagPickedUp>(dropped.world.tick()).empty());
  EXPECT_EQ(dropped.world.flag(dropped.flag)->last_carrier, std::optional<TankId>(dropped.tank));
}

TEST(TankStepFlags, CorpseAndNonAuthoritativeWorldDoNotPickUp) {
  FlagRig corpse = flag_rig({3, 0, 1});
  corpse.world.tank(corpse.tank)->corpse = true;
  corpse.world.tank(corpse.tank)->controlling_client = 1;
  corpse.world.tick();
  EXPECT_EQ(corpse.world.flag(corpse.flag)->carrier, std::nullopt);

  FlagRig client = flag_rig({3, 0, 1});
  client.world.config.authoritative = false;
  // A tank other than the one touching, so the block does not hold this tank off. The touch then
  // clears the last carrier, although a world without authority hands out no flag.
  client.world.flag(client.flag)->last_carrier = TankId{77};
  client.world.flag(client.flag)->pickup_block = 5;  // the flag step itself keeps it
  client.world.tick();
  EXPECT_EQ(client.world.flag(client.flag)->carrier, std::nullopt);
  EXPECT_EQ(client.world.flag(client.flag)->last_carrier, std::nullopt) << "touch forgets the last carrier";
}

TEST(TankStepFlags, FlagThatCannotBeTakenIsKickedAlongTheTanksMotion) {
  // The flag lies at the tank's own height, so the direction between them is purely along x and
  // the result is easy to work out.
  FlagRig r = flag_rig({3, 0, 0}, /*no_pickup=*/true);
  r.world.tank(r.tank)->velocity = {2, 0, 0};
  const auto events = r.world.tick();
  EXPECT_TRUE(events_of<ev::FlagPickedUp>(events).empty());
  // The tank moved 0.064 first; d is the unit vector from tank to flag, s = 1.5 * (v . d).
  const world::Flag& f = *r.world.flag(r.flag);
  EXPECT_EQ(f.carrier, std::nullopt);
  EXPECT_FALSE(f.resting);
  // With v = (2, 0, 0) and d = (1, 0, 0), s = 1.5 * 2 = 3, all of it along x.
  EXPECT_NEAR(f.velocity.x, 3.0f, 1e-4f);
  EXPECT_NEAR(f.velocity.y, 0.0f, 1e-6f);
  // The flag step then moves the kicked flag; the upward part started at 0.1 * 3.
  EXPECT_GT(f.position.x, 3.0f);
}

TEST(TankStepFlags, TankCarryingAFlagKicksASecondOne) {
  FlagRig r = flag_rig({3, 0, 1});
  // Both flags are equally far away, so reach does not decide; the flag added first is taken, and
  // a tank that carries one cannot take another.
  const FlagId second = r.world.add_flag(t::flag(), {0, 3, 1});
  r.world.tick();
  EXPECT_EQ(r.world.tank(r.tank)->carried_flag, std::optional<FlagId>(r.flag));
  EXPECT_EQ(r.world.flag(second)->carrier, std::nullopt);
}

// ---- step_tank and tick_tank_at

TEST(TankStepPrediction, StepTankReturnsOnlyItsOwnEventsAndDropsRemovedTanks) {
  PadRig r = pad_rig(0);
  const TankId other = r.world.add_tank_at(hover_params(), {50, 50, 0}, Mat3{});
  r.world.remove_tank(other);
  // The removal above has already queued an event. step_tank hands back just what its own step
  // produced and leaves the queued event in the world for the next reader. It also drops the
  // removed record and does not advance the clock.
  const auto own = r.world.step_tank(r.tank, Move{});
  ASSERT_EQ(own.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::PowerUpEntered>(own[0]));
  ASSERT_EQ(r.world.events.size(), 1u);
  EXPECT_EQ(r.world.events[0], Event(ev::TankRemoved{other}));
  EXPECT_EQ(r.world.tanks.size(), 1u);
  EXPECT_EQ(r.world.clock, 0);
}

TEST(TankStepPrediction, StepTankSetsTheMoveAndSkipsRemovedRecordsOfTheSameId) {
  World w = t::arena();
  const TankId id = w.add_tank_at(t::tank_params(), {0, 0, 0}, Mat3{});
  // A removed record with the same identifier ahead of the live one.
  w.tanks.insert(w.tanks.begin(), w.tanks.front());
  w.tanks.front().removed = true;
  Move m;
  m.turret_yaw = 0.5f;
  w.step_tank(id, m);
  ASSERT_EQ(w.tanks.size(), 1u);
  EXPECT_EQ(w.tanks[0].move_input, m);
  EXPECT_GT(w.tanks[0].turret_yaw, 0.0f);

  // An unknown identifier is no error: it gives no events and changes nothing.
  EXPECT_TRUE(w.step_tank(TankId{999}, m).empty());
  EXPECT_EQ(w.tanks.size(), 1u);
}

TEST(TankStepPrediction, SteppedTankDrivesFreelyAndReturnsToItsSlot) {
  // While the tank is stepped it is marked removed; the tank never meets itself, and afterwards
  // it is live in the list again.
  World w = t::arena();
  const TankId id = w.add_tank_at(t::tank_params(), {0, 0, 0}, t::facing(0, 1));
  Move m;
  m.drive = 1.0f;
  for (int i = 0; i < 20; ++i) {
    const auto events = w.step_tank(id, m);
    for (const Event& e : events) EXPECT_FALSE(std::holds_alternative<ev::Collided>(e));
    // step_tank leaves the clock alone, so the test advances it by one step of 32 ms.
    w.clock += 32;
  }
  EXPECT_GT(w.tank(id)->position.y, 1.0f);
  EXPECT_GT(w.tank(id)->velocity.y, 1.0f);
  ASSERT_EQ(w.tanks.size(), 1u);
  EXPECT_FALSE(w.tanks[0].removed);
}

TEST(TankStepPrediction, ATankSteppedInItsSlotKeepsItsRemovedMark) {
  // Marked removed while it steps, a tank ends the step as marked before it (when its corpse
  // does not fade out): live stays live and removed stays removed, and both were stepped.
  for (const bool removed : {false, true}) {
    World w = t::arena();
    w.add_tank_at(t::tank_params(), {0, 0, 0}, t::facing(0, 1));
    w.tanks[0].removed = removed;
    // Serves as proof of stepping: one step takes the counter from 3 to 2. Unlike step_tank,
    // tick_tank_at goes by index and does not pass over a removed record.
    w.tanks[0].boost_ticks = 3;
    w.tick_tank_at(0);
    EXPECT_EQ(w.tanks[0].removed, removed);
    EXPECT_EQ(w.tanks[0].boost_ticks, 2) << removed;
  }
}

TEST(TankStepDeathTest, IndexOutsideTheListStopsTheProgram) {
  World w;
  // The list is empty, so even index 0 is outside it. The second argument is matched against the
  // error output of the dying process, so the message has to contain the function's name.
  EXPECT_DEATH(w.tick_tank_at(0), "tick_tank_at");
}

}  // namespace
}  // namespace bv_game
