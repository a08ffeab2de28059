#include "bv_game/bot.hpp"

#include "bv_base/angle.hpp"
#include "bv_game/rng.hpp"
#include "bv_game/world.hpp"
#include "bv_game/testing/scenario.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using bv_game::FlagId;
using bv_game::TankId;
using bv_game::TriggerId;
using bv_game::ai::Bot;
using bv_game::ai::lead_aim;
using bv_game::ai::TankAiParams;
using bv_game::ai::Target;
using bv_game::ai::think;
using bv_game::data::FlagParams;
using bv_game::data::PowerUpParams;
using bv_game::data::TankParams;
using bv_game::data::TriggerShape;
using bv_game::geom::Affine;
using bv_game::geom::Mat3;
using bv_game::geom::Vec3;
using bv_game::world::World;
namespace ai = bv_game::ai;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::shared_ptr<const TankParams> tank_params() {
  auto p = std::make_shared<TankParams>();
  p->name = "scout";
  return p;
}

std::shared_ptr<const TankAiParams> ai_params(bool follow = true) {
  auto p = std::make_shared<TankAiParams>();
  p->name = "grunt";
  p->follow = follow;
  return p;
}

// Engaged on the enemy tank until far in the future, with no scan for a new target.
void engage(bv_game::ai::Bot& b, TankId enemy) {
  b.set_target({bv_game::ai::kTargetTank, static_cast<uint32_t>(enemy)});
  b.state = bv_game::ai::kEngage;
  b.state_until = 1'000'000;
  b.next_scan = 1'000'000;
}

std::shared_ptr<const FlagParams> flag_params(bool practice = false) {
  auto p = std::make_shared<FlagParams>();
  p->name = "flag";
  p->practice = practice;
  return p;
}

struct BotWorld {
  World world;
  std::shared_ptr<const TankParams> params = tank_params();

  TankId add(Vec3 at, int32_t team = 0) {
    const TankId id = world.add_tank_at(params, at, Mat3::identity());
    world.set_team(id, team);
    return id;
  }
  TankId add_bot(Vec3 at, std::shared_ptr<const TankAiParams> p = ai_params(), int32_t team = 0) {
    const TankId id = add(at, team);
    world.set_ai(id, std::move(p));
    return id;
  }
  bv_game::vehicle::Tank& tank(TankId id) { return *world.tank(id); }
  Bot& bot(TankId id) { return *world.tank(id)->bot; }
  Target tank_target(TankId id) { return {ai::kTargetTank, static_cast<uint32_t>(id)}; }
};

// ---------------------------------------------------------------------------------------------
// Lead

TEST(BotLeadAim, NoSolutionGivesTheZeroVector) {
  struct Case {
    const char* what;
    Vec3 p;
    Vec3 v;
    float s;
    float g;
  };
  const Case cases[] = {
      {"speed 0", {0, 100, 0}, {}, 0.0f, 1.0f},
      {"target on top of the shooter", {0.1f, 0.1f, 0.1f}, {}, 100.0f, 1.0f},
      {"speed not a number", {0, 100, 0}, {}, kNaN, 1.0f},
      {"gravity not a number", {0, 100, 0}, {}, 100.0f, kNaN},
      {"flight so long the step count overflows", {0, 1e9f, 0}, {}, 1e-3f, 1.0f},
  };
  for (const Case& c : cases) {
    const Vec3 d = lead_aim(c.p, c.v, c.s, c.g);
    EXPECT_EQ(d, Vec3{}) << c.what;
  }
}

TEST(BotLeadAim, RaisesTheAimForTheFallOfTheShell) {
  // 100 units at speed 100: one second, 31 steps of flight, a fall of 528 steps' worth.
  const Vec3 d = lead_aim({0, 100, 0}, {}, 100.0f, 1.0f);
  const float rise = 528.0f * 0.01024f;
  const Vec3 want = Vec3{0, 100, rise} / std::sqrt(100.0f * 100.0f + rise * rise);
  EXPECT_FLOAT_EQ(d.x, want.x);
  EXPECT_FLOAT_EQ(d.y, want.y);
  EXPECT_FLOAT_EQ(d.z, want.z);
  EXPECT_NEAR(d.z / d.y * 100.0f, 5.4, 0.01);
}

TEST(BotLeadAim, LeadsAMovingTarget) {
  // Target 100 ahead crossing to the right at 20 units/s, no gravity: aim ahead of it on the
  // line the shell meets it, so the aim's sideways share matches the target's travel.
  const Vec3 d = lead_aim({0, 100, 0}, {20, 0, 0}, 100.0f, 0.0f);
  EXPECT_GT(d.x, 0.19f);
  EXPECT_LT(d.x, 0.21f);
  EXPECT_NEAR(std::sqrt(bv_assets::math::length_squared(d)), 1.0f, 1e-6f);
  EXPECT_EQ(d.z, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Giving and removing brains

TEST(BotSetAi, NewBrainDrawsItsWobbleFromTheWorldGenerator) {
  BotWorld s;
  const TankId id = s.add({5, 6, 7});
  int32_t expect_rng = s.world.rng;
  const float yaw = bv_game::rng::draw_f32(expect_rng);
  const float pitch = bv_game::rng::draw_f32(expect_rng);
  const int32_t aux = s.world.rng_aux;

  s.world.set_ai(id, ai_params());
  ASSERT_TRUE(s.tank(id).bot);
  const Bot& b = s.bot(id);
  EXPECT_EQ(s.world.rng, expect_rng);
  EXPECT_EQ(s.world.rng_aux, aux);
  EXPECT_EQ(b.wobble_yaw, yaw);
  EXPECT_EQ(b.wobble_pitch, pitch);
  EXPECT_EQ(b.home, (Vec3{5, 6, 7}));
  EXPECT_EQ(b.destination, (Vec3{5, 6, 7}));
  EXPECT_TRUE(b.current_target().none());
  EXPECT_EQ(b.state, ai::kStartRoaming);
  EXPECT_EQ(b.tactic, ai::kNoTactic);
  EXPECT_EQ(b.los_countdown, 15);
  EXPECT_TRUE(b.can_fire);
  EXPECT_FALSE(b.stuck);
}

TEST(BotSetAi, EqualParamsKeepTheBrainUntouched) {
  BotWorld s;
  const TankId id = s.add_bot({0, 0, 0});
  const TankId other = s.add({10, 0, 0});
  s.bot(id).set_target(s.tank_target(other));
  s.bot(id).wobble_yaw = 0.75f;
  const int32_t rng = s.world.rng;

  // A separately built but equal record, and the very same record.
  s.world.set_ai(id, ai_params());
  s.world.set_ai(id, s.bot(id).params);
  EXPECT_EQ(s.bot(id).current_target(), s.tank_target(other));
  EXPECT_EQ(s.bot(id).wobble_yaw, 0.75f);
  EXPECT_EQ(s.world.rng, rng);
}

TEST(BotSetAi, DifferentParamsReplaceAndNoneRemoves) {
  BotWorld s;
  const TankId id = s.add_bot({0, 0, 0});
  const TankId other = s.add({10, 0, 0});
  s.bot(id).set_target(s.tank_target(other));

  auto renamed = std::make_shared<TankAiParams>(*ai_params());
  renamed->name = "veteran";
  s.world.set_ai(id, renamed);
  EXPECT_EQ(s.bot(id).params, renamed);
  EXPECT_TRUE(s.bot(id).current_target().none());

  // A not-a-number field never compares equal: the brain is made anew each time.
  auto odd = std::make_shared<TankAiParams>(*ai_params());
  odd->aim = kNaN;
  s.world.set_ai(id, odd);
  s.bot(id).set_target(s.tank_target(other));
  s.world.set_ai(id, std::make_shared<TankAiParams>(*odd));
  EXPECT_TRUE(s.bot(id).current_target().none());

  s.world.set_ai(id, nullptr);
  EXPECT_FALSE(s.tank(id).bot);
}

TEST(BotSetAi, UnknownTankDrawsNothing) {
  BotWorld s;
  const int32_t rng = s.world.rng;
  s.world.set_ai(TankId{77}, ai_params());
  EXPECT_EQ(s.world.rng, rng);
}

// ---------------------------------------------------------------------------------------------
// Target description

TEST(BotTargetInfo, DescribesTanksPadsAndFlags) {
  BotWorld s;
  const TankId alive = s.add({1, 2, 3}, 4);
  const TankId dead = s.add({20, 0, 0});
  s.tank(dead).corpse = true;
  const FlagId flag = s.world.add_flag(flag_params(), {7, 8, 9});
  Affine at;
  at.translation = {30, 0, 0};
  const TriggerId pad = s.world.add_power_up("pad", at, TriggerShape{}, std::make_shared<PowerUpParams>());

  const ai::TargetInfo t = ai::target_info(s.world, ai::kTargetTank, static_cast<uint32_t>(alive));
  EXPECT_EQ(t.kind, ai::kInfoTank);
  EXPECT_EQ(t.position, (Vec3{1, 2, 3}));
  EXPECT_EQ(t.team, 4);
  // Default hull box -1.3..1.3 x -1.3..1.3 x 0..2.6.
  EXPECT_FLOAT_EQ(t.centre.z, 3 + 1.3f);
  EXPECT_FLOAT_EQ(t.radius, 0.5f * std::sqrt(3 * 2.6f * 2.6f));

  EXPECT_EQ(ai::target_info(s.world, ai::kTargetTank, static_cast<uint32_t>(dead)).kind, ai::kInfoCorpse);
  const ai::TargetInfo f = ai::target_info(s.world, ai::kTargetFlag, static_cast<uint32_t>(flag));
  EXPECT_EQ(f.kind, ai::kInfoObject);
  EXPECT_EQ(f.centre, (Vec3{7, 8, 9}));
  const ai::TargetInfo p = ai::target_info(s.world, ai::kTargetPad, static_cast<uint32_t>(pad));
  EXPECT_EQ(p.kind, ai::kInfoObject);
  EXPECT_EQ(p.position, (Vec3{30, 0, 0}));
  EXPECT_EQ(p.velocity, Vec3{});

  s.world.remove_tank(alive);
  EXPECT_EQ(ai::target_info(s.world, ai::kTargetTank, static_cast<uint32_t>(alive)).kind, ai::kInfoMissing);
  EXPECT_EQ(ai::target_info(s.world, ai::kTargetFlag, static_cast<uint32_t>(pad)).kind, ai::kInfoMissing);
  EXPECT_EQ(ai::target_info(s.world, 7, static_cast<uint32_t>(flag)).kind, ai::kInfoMissing);
}

// ---------------------------------------------------------------------------------------------
// Target choice

TEST(BotPickTarget, NoFollowBotFarFromHomeFindsNothing) {
  BotWorld s;
  auto p = std::make_shared<TankAiParams>(*ai_params(false));
  p->home_range = 100.0f;
  const TankId me = s.add_bot({0, 0, 0}, p);
  const TankId enemy = s.add({50, 0, 0});
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), s.tank_target(enemy));

  s.tank(me).position = {100, 0, 0};  // exactly at the home range
  EXPECT_TRUE(ai::pick_target(s.world, s.tank(me)).none());

  // The same bot with follow keeps chasing.
  s.bot(me).params = ai_params(true);
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), s.tank_target(enemy));
}

TEST(BotPickTarget, PrefersNearEnemiesAndSkipsAlliesAndCorpses) {
  BotWorld s;
  const TankId me = s.add_bot({0, 0, 0}, ai_params(), 1);
  const TankId mate = s.add({5, 0, 0}, 1);
  const TankId dead = s.add({6, 0, 0}, 2);
  s.tank(dead).corpse = true;
  const TankId far_enemy = s.add({150, 0, 0}, 2);
  const TankId near_enemy = s.add({100, 0, 0}, 2);
  s.add({500, 0, 0}, 2);  // beyond disengage range
  (void)mate;
  (void)far_enemy;
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), s.tank_target(near_enemy));

  // Team 0 is no team unless the world says otherwise.
  BotWorld t;
  const TankId lone = t.add_bot({0, 0, 0});
  const TankId other = t.add({10, 0, 0});
  EXPECT_EQ(ai::pick_target(t.world, t.tank(lone)), t.tank_target(other));
  t.world.config.no_team_allied = true;
  EXPECT_TRUE(ai::pick_target(t.world, t.tank(lone)).none());
}

TEST(BotPickTarget, CurrentTargetAndLastAttackerWeighMore) {
  BotWorld s;
  const TankId me = s.add_bot({0, 0, 0});
  const TankId a = s.add({100, 0, 0});
  const TankId b = s.add({0, 110, 0});
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), s.tank_target(a));

  // oc_weight 2 on the current target outweighs a slightly closer one.
  s.bot(me).set_target(s.tank_target(b));
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), s.tank_target(b));

  // Beyond target range only the current target is followed.
  s.tank(b).position = {0, 300, 0};
  s.tank(a).position = {250, 0, 0};
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), s.tank_target(b));
  s.bot(me).set_target({});
  EXPECT_TRUE(ai::pick_target(s.world, s.tank(me)).none());

  // Revenge: the last attacker's score grows with the repeat-hit level.
  s.tank(a).position = {100, 0, 0};
  s.tank(b).position = {0, 110, 0};
  s.tank(me).last_attacker = b;
  s.bot(me).revenge_level = 0.5f;
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), s.tank_target(b));
}

TEST(BotPickTarget, FlagGame) {
  BotWorld s;
  const TankId me = s.add_bot({0, 0, 0}, ai_params(), 1);
  const TankId enemy = s.add({5, 0, 0}, 2);
  const FlagId flag = s.world.add_flag(flag_params(), {300, 0, 0});

  // A loose first flag beats a near enemy.
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), (Target{ai::kTargetFlag, static_cast<uint32_t>(flag)}));

  // Carried by this bot: its goal pad, or nothing without a goal.
  s.world.flags[0].carrier = me;
  EXPECT_TRUE(ai::pick_target(s.world, s.tank(me)).none());
  s.world.set_goal(flag, TriggerId{42});
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), (Target{ai::kTargetPad, 42}));

  // Carried by an enemy: the carrier.
  s.world.flags[0].carrier = enemy;
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), s.tank_target(enemy));

  // Carried by a teammate: the enemy closest to both, weighted 0.2 to the bot, 0.8 to the
  // carrier. The enemy near the bot is 200 from the carrier; the one near the carrier is 100
  // from the bot.
  const TankId mate = s.add({200, 0, 0}, 1);
  s.tank(enemy).position = {0, 10, 0};
  const TankId guard = s.add({190, 0, 0}, 2);
  s.world.flags[0].carrier = mate;
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), s.tank_target(guard));

  // A practice flag does not start a flag game.
  s.world.flags[0].params = flag_params(true);
  EXPECT_EQ(ai::pick_target(s.world, s.tank(me)), s.tank_target(enemy));
}

// ---------------------------------------------------------------------------------------------
// The brain step

TEST(BotThink, DropsATargetBelowTheFloorOrOutsideTheAreaInTheSameStep) {
  // A short disengage range keeps the immediate new pick from taking the same tank again.
  auto near_sighted = std::make_shared<TankAiParams>(*ai_params());
  near_sighted->disengage_range = 5.0f;
  for (int variant = 0; variant < 2; ++variant) {
    BotWorld s;
    s.world.area = bv_game::world::Area{0, 0, 100, 100};
    const TankId me = s.add_bot({50, 50, 0}, near_sighted);
    const TankId enemy = s.add({60, 50, 0});
    Bot& b = s.bot(me);
    b.set_target(s.tank_target(enemy));
    b.state = ai::kEngage;
    b.next_scan = 1'000'000;  // no scan this step
    if (variant == 0) {
      s.tank(enemy).position = {60, 50, -101};
    } else {
      s.tank(enemy).position = {105.5f, 50, 0};
    }
    think(s.world, s.tank(me));
    EXPECT_TRUE(b.current_target().none()) << variant;
  }

  // Within the area's margin of 5 it stays.
  BotWorld s;
  s.world.area = bv_game::world::Area{0, 0, 100, 100};
  const TankId me = s.add_bot({50, 50, 0}, near_sighted);
  const TankId enemy = s.add({104.5f, 50, 0});
  Bot& b = s.bot(me);
  b.set_target(s.tank_target(enemy));
  b.state = ai::kEngage;
  b.next_scan = 1'000'000;
  think(s.world, s.tank(me));
  EXPECT_EQ(b.current_target(), s.tank_target(enemy));
}

TEST(BotThink, KeepsTrackOfItsTargetWhenTheListChangesAroundIt) {
  // A short disengage range keeps a new pick from taking the same tank again, so a target
  // looked up in the wrong record is dropped for good.
  auto near_sighted = std::make_shared<TankAiParams>(*ai_params());
  near_sighted->disengage_range = 5.0f;
  enum Change { kEarlierTankDropped, kTargetRemoved };
  for (const Change change : {kEarlierTankDropped, kTargetRemoved}) {
    BotWorld s;
    s.world.area = bv_game::world::Area{0, 0, 100, 100};
    const TankId me = s.add_bot({50, 50, 0}, near_sighted);
    const TankId earlier = s.add({20, 20, 0});
    const TankId enemy = s.add({60, 50, 0});
    engage(s.bot(me), enemy);
    think(s.world, s.tank(me));
    ASSERT_EQ(s.bot(me).current_target(), s.tank_target(enemy));
    if (change == kEarlierTankDropped) {
      // The target moves up a place, and a tank outside the area takes its old one.
      s.world.remove_tank(earlier);
      std::erase_if(s.world.tanks, [](const bv_game::vehicle::Tank& t) { return t.removed; });
      s.add({105.5f, 50, 0});
      think(s.world, s.tank(me));
      EXPECT_EQ(s.bot(me).current_target(), s.tank_target(enemy)) << "the target was looked up in another record";
    } else {
      // Still in its place, marked removed: no longer there to chase.
      s.world.remove_tank(enemy);
      think(s.world, s.tank(me));
      EXPECT_TRUE(s.bot(me).current_target().none()) << "a removed target was kept";
    }
  }
}

TEST(BotThink, DrivesOnlyWhenTheDestinationIsOutsideTheStopBand) {
  struct Case {
    float ahead;
    float drive;
  };
  // Facing +y; the destination lies this far ahead (negative: behind).
  const Case cases[] = {{0.0f, 0.0f}, {4.9f, 0.0f}, {-0.9f, 0.0f}, {5.5f, 1.0f}, {-1.5f, 1.0f}};
  // A fleeing bot whose only flight point is its destination keeps it.
  for (const Case& c : cases) {
    BotWorld s;
    const TankId me = s.add_bot({0, 0, 0});
    s.tank(me).damage = 9.0f;
    s.tank(me).weapon = nullptr;
    Bot& b = s.bot(me);
    b.state = ai::kFlee;
    b.state_until = 1'000'000;
    b.next_scan = 1'000'000;
    s.world.spawn_points = {{0, c.ahead, 0}};  // every new flight point is the same place
    b.destination = {0, c.ahead, 0};
    const bv_game::vehicle::Move m = think(s.world, s.tank(me));
    EXPECT_EQ(m.drive, c.drive) << c.ahead;
    if (c.ahead < -1.0f) {
      EXPECT_NE(m.turn, 0.0f) << "a destination behind turns the tank while it drives";
    }
  }
}

TEST(BotThink, BacksOutWhenStuck) {
  BotWorld s;
  const TankId me = s.add_bot({0, 0, 0});
  Bot& b = s.bot(me);
  b.next_scan = 1'000'000;
  b.stuck = true;
  const bv_game::vehicle::Move m = think(s.world, s.tank(me));
  EXPECT_EQ(b.backup_steps, 29);
  EXPECT_EQ(m.drive, -1.0f);
  EXPECT_FALSE(b.stuck);
  EXPECT_FLOAT_EQ(b.stuck_level, static_cast<float>(1.0 * 0.9885));
  EXPECT_EQ(b.destination, (Vec3{0, -50, 0}));
}

TEST(BotThink, FindsAnEnemyOnItsScanAndEngages) {
  BotWorld s;
  const TankId me = s.add_bot({0, 0, 0});
  const TankId enemy = s.add({0, 50, 0});
  s.world.clock = 32;
  think(s.world, s.tank(me));
  const Bot& b = s.bot(me);
  EXPECT_EQ(b.current_target(), s.tank_target(enemy));
  EXPECT_EQ(b.state, ai::kEngage);
  EXPECT_EQ(b.next_scan, 32 + 1500);
  EXPECT_NE(b.tactic, ai::kNoTactic);
  EXPECT_EQ(b.tactic_until, 32 + 1000);
  EXPECT_EQ(b.tactic_age, 1);
}

TEST(BotThink, DrawsOnlyFromTheMainGeneratorAndRepeatsExactly) {
  const auto run = [](World& w) {
    std::vector<bv_game::vehicle::Move> moves;
    for (int i = 0; i < 200; ++i) {
      for (auto& t : w.tanks) {
        if (t.bot) moves.push_back(think(w, t));
      }
      for (auto& t : w.tanks) {
        t.position += Vec3{0.3f, 0.2f, 0.0f};
      }
      w.clock += 32;
    }
    return moves;
  };
  const auto build = [](BotWorld& s) {
    auto grunt = std::make_shared<TankAiParams>(*ai_params());
    grunt->scan_delay = 100;
    s.add_bot({0, 0, 0}, grunt, 1);
    s.add_bot({30, 40, 0}, grunt, 2);
    s.add({-20, 10, 0}, 2);
    s.world.spawn_points = {{10, 10, 0}, {-50, 20, 0}, {80, -30, 0}};
  };
  BotWorld a;
  BotWorld b;
  build(a);
  build(b);
  const int32_t aux = a.world.rng_aux;
  const int32_t start = a.world.rng;
  const auto ma = run(a.world);
  const auto mb = run(b.world);
  EXPECT_EQ(ma, mb);
  EXPECT_EQ(a.world.rng, b.world.rng);
  EXPECT_NE(a.world.rng, start);
  EXPECT_EQ(a.world.rng_aux, aux);
}

TEST(BotThink, RoamingWithoutSpawnPointsDrawsOnlyTheWobble) {
  BotWorld s;
  const TankId me = s.add_bot({0, 0, 0});
  Bot& b = s.bot(me);
  b.state = ai::kRoam;
  b.next_scan = 1'000'000;
  b.destination = {0, 100, 0};
  int32_t expect = s.world.rng;
  const float wy = bv_game::rng::draw_f32(expect);
  const float wp = bv_game::rng::draw_f32(expect);
  const float yaw0 = b.wobble_yaw;
  think(s.world, s.tank(me));
  EXPECT_EQ(s.world.rng, expect);
  float want = yaw0 + (wy * 0.2f - 0.1f);
  if (want > 1.0f) want = 2.0f - want;
  if (want > 0.25f) want -= 0.05f;
  if (want < -0.25f) want += 0.05f;
  EXPECT_FLOAT_EQ(b.wobble_yaw, want);
  (void)wp;
}

TEST(BotThink, NotANumberTuningKeepsTheMoveFinite) {
  BotWorld s;
  auto p = std::make_shared<TankAiParams>();
  p->aim = kNaN;
  p->aim_speed = kNaN;
  p->trigger_happy = kNaN;
  p->snipe_weight = kNaN;
  p->ram_weight = kNaN;
  p->flank_weight = kNaN;
  p->back_weight = kNaN;
  p->oc_weight = kNaN;
  p->flee_damage = kNaN;
  p->target_range = kNaN;
  const TankId me = s.add_bot({0, 0, 0}, p);
  s.add({0, 50, 0});
  for (int i = 0; i < 50; ++i) {
    const bv_game::vehicle::Move m = think(s.world, s.tank(me));
    EXPECT_TRUE(std::isfinite(m.turn) && std::isfinite(m.drive));
    EXPECT_TRUE(std::isfinite(m.turret_yaw) && std::isfinite(m.turret_pitch));
    s.world.clock += 32;
  }
}

// ---------------------------------------------------------------------------------------------
// Steering and firing in the test arena (a 10-unit box static at x -45..-35, y -5..5)

namespace scene = bv_game::testing;

TankId arena_bot(World& w, Vec3 at, Mat3 rotation) {
  const TankId id = w.add_tank_at(scene::tank_params(), at, rotation);
  w.set_ai(id, scene::bot_ai());
  return id;
}

TEST(BotSteering, TurnsAwayFromAStaticInItsWay) {
  for (const bool with_box : {true, false}) {
    World w = scene::arena();
    if (!with_box) w.statics.clear();
    // Facing +x just beside the box, the destination straight ahead past it.
    const TankId me = arena_bot(w, {-50, 6, 0}, scene::facing(1, 0));
    Bot& b = *w.tank(me)->bot;
    b.state = ai::kRoam;
    b.next_scan = 1'000'000;
    b.destination = {0, 6, 0};
    const bv_game::vehicle::Move m = think(w, *w.tank(me));
    // Turning left (negative) takes it to +y, away from the box.
    EXPECT_EQ(m.turn, with_box ? -1.0f : 0.0f) << with_box;
    EXPECT_EQ(m.drive, 1.0f);
  }
}

TEST(BotSteering, HeadsForANearPadMarkedForBots) {
  for (const bool pickup : {true, false}) {
    World w = scene::arena();
    auto pad = std::make_shared<PowerUpParams>(*scene::power_up());
    pad->ai_pickup = pickup;
    // A pad without a collision plate, so that no static pushes the bot.
    bv_game::data::TriggerShape shape = scene::pad_shape();
    shape.collision = nullptr;
    w.add_power_up("pad", scene::at({5, 2, 0}), shape, pad);
    const TankId me = arena_bot(w, {0, 0, 0}, Mat3::identity());
    Bot& b = *w.tank(me)->bot;
    b.state = ai::kRoam;
    b.next_scan = 1'000'000;
    b.destination = {0, 100, 0};
    const bv_game::vehicle::Move m = think(w, *w.tank(me));
    EXPECT_EQ(m.turn, pickup ? 1.0f : 0.0f) << pickup;
  }
}

TEST(BotFire, FiresWhenAimedAndHoldsFireWithoutSight) {
  for (const bool with_box : {false, true}) {
    World w = scene::arena();
    if (!with_box) w.statics.clear();
    w.clock = 32;
    const TankId me = arena_bot(w, {-60, 0, 0}, scene::facing(1, 0));
    const TankId enemy = w.add_tank_at(scene::tank_params(), {-20, 0, 0}, scene::facing(1, 0));
    bv_game::vehicle::Tank& t = *w.tank(me);
    // Lay the gun on the target so that only the sight test can hold fire.
    const bv_game::data::ProjectileParams& shell = *scene::shell();
    const Vec3 d = lead_aim({0, 40, 0}, {}, shell.velocity, w.gravity * shell.gravity_scale);
    const float pitch_t = -std::asin(d.z);
    const float deg = bv_base::angle::kDegToRad;
    t.turret_pitch = (pitch_t + t.params->turret_pitch_center * deg) / (t.params->turret_pitch_range * deg);

    const bv_game::vehicle::Move m = think(w, t);
    const Bot& b = *t.bot;
    EXPECT_EQ(b.current_target(), (Target{ai::kTargetTank, static_cast<uint32_t>(enemy)}));
    EXPECT_EQ(b.state, ai::kEngage);
    EXPECT_EQ(b.los_countdown, 15) << "the sight test ran";
    EXPECT_EQ(m.fire, !with_box) << with_box;
    EXPECT_EQ(b.can_fire, !with_box) << with_box;
  }
}

TEST(BotAim, SnipingSharpensOverThirtyStepsAndAStillTargetHalvesTheError) {
  struct Case {
    int32_t tactic_age;
    int32_t still_steps;
    float error;  // the aim error factor of this step (both counters grow by one first)
  };
  const Case cases[] = {
      {0, 0, (29.0f / 60.0f + 0.5f) * (59.0f / 120.0f + 0.5f)},
      {29, 0, 0.5f * (59.0f / 120.0f + 0.5f)},
      {0, 59, (29.0f / 60.0f + 0.5f) * 0.5f},
      {100, 100, 0.25f},
  };
  for (const Case& c : cases) {
    World w = scene::arena();
    auto params = std::make_shared<TankAiParams>(*scene::bot_ai());
    params->aim = 10.0f;
    const TankId me = w.add_tank_at(scene::tank_params(), {0, 0, 0}, Mat3::identity());
    w.set_ai(me, params);
    const TankId enemy = w.add_tank_at(scene::tank_params(), {0, 40, 0}, Mat3::identity());
    bv_game::vehicle::Tank& t = *w.tank(me);
    Bot& b = *t.bot;
    engage(b, enemy);
    b.tactic = ai::kSnipe;
    b.tactic_until = 1'000'000;
    b.tactic_age = c.tactic_age;
    b.still_steps = c.still_steps;
    b.wobble_yaw = 0.5f;
    // The only draws of this step are the two wobble steps.
    int32_t rng = w.rng;
    const float wobble = 0.5f + (bv_game::rng::draw_f32(rng) * 0.2f - 0.1f) - 0.05f;

    const bv_game::vehicle::Move m = think(w, t);
    // Target straight ahead and turret centred: the yaw input is aim_speed x the error.
    const float aim_error = 10.0f * bv_base::angle::kDegToRad;
    EXPECT_NEAR(m.turret_yaw, 0.5f * c.error * aim_error * wobble, 1e-6f)
        << c.tactic_age << " " << c.still_steps;
  }
}

TEST(BotAim, AreaWeaponAimsAtTheNearSideOfTheTargetAboveTheGround) {
  // An area shell is laid 1.5 target radii short of the target's origin and 1 unit up:
  // a = t - c - u x 1.5 x radius + (0, 0, 1), u the unit way from the tank's box centre c.
  // The positions are ones where the order of those products shows in the last bits.
  const Vec3 targets[] = {{-10, 24, 0}, {-9, 56, 0}, {3, 40, 0}};
  for (const Vec3& at : targets) {
    World w = scene::arena();
    w.statics.clear();
    auto params = std::make_shared<TankAiParams>(*scene::bot_ai());
    params->aim = 0.0f;  // no wobble in the aim
    const TankId me = w.add_tank_at(scene::tank_params(), {0, 0, 0}, Mat3::identity());
    w.set_ai(me, params);
    w.set_projectile(me, scene::bouncer());
    const TankId enemy = w.add_tank_at(scene::tank_params(), at, Mat3::identity());
    bv_game::vehicle::Tank& t = *w.tank(me);
    Bot& b = *t.bot;
    engage(b, enemy);
    b.tactic = ai::kSnipe;
    b.tactic_until = 1'000'000;

    const ai::TargetInfo info = ai::target_info(w, ai::kTargetTank, static_cast<uint32_t>(enemy));
    const bv_game::geom::Aabb own = t.world_box();
    const Vec3 c = (own.min + own.max) * 0.5f;
    const Vec3 to = info.position - c;
    const Vec3 u = to / bv_assets::math::length(to);
    const Vec3 a = info.position - c - u * 1.5f * info.radius + Vec3{0.0f, 0.0f, 1.0f};
    const bv_game::data::ProjectileParams& shell = *scene::bouncer();
    const Vec3 d = lead_aim(a, {}, shell.velocity, w.gravity * shell.gravity_scale);
    const float yaw_t = std::atan2(d.x, d.y);
    const float pitch_t = -std::asin(d.z);
    const float deg = bv_base::angle::kDegToRad;
    const float pitch_now = t.params->turret_pitch_range * deg * 0.0f - t.params->turret_pitch_center * deg;

    const bv_game::vehicle::Move m = think(w, t);
    EXPECT_EQ(m.turret_yaw, 0.5f * yaw_t) << at.x << " " << at.y;
    EXPECT_EQ(m.turret_pitch, (0.5f * pitch_now + 0.5f * pitch_t) - pitch_now) << at.x << " " << at.y;
  }
}

// A bot at the origin facing +y engaging a tank 40 ahead that faces it (its right is -x).
struct Duel {
  World w = scene::arena();
  TankId me{};
  TankId enemy{};

  explicit Duel(Vec3 bot_at = {0, 0, 0}, Vec3 enemy_at = {0, 40, 0}) {
    w.statics.clear();
    me = w.add_tank_at(scene::tank_params(), bot_at, Mat3::identity());
    w.set_ai(me, scene::bot_ai());
    enemy = w.add_tank_at(scene::tank_params(), enemy_at, scene::facing(0, -1));
    engage(bot(), enemy);
  }
  bv_game::vehicle::Tank& tank() { return *w.tank(me); }
  Bot& bot() { return *w.tank(me)->bot; }
};

TEST(BotTactics, EachTacticSetsItsDestinationFromTheTargetsPose) {
  struct Case {
    const char* what;
    uint8_t tactic;
    Vec3 bot_at;
    Vec3 destination;
  };
  // Target at (0, 40) facing -y: right (-1, 0), forward (0, -1). Flank points lie 10 to its
  // side and 10 behind it; a bot in front of it by 10 or more heads for that point, one level
  // with it or behind it for the target itself, and one in between for a blend (f = 0.5:
  // weight 0.75 on the flank point).
  const Case cases[] = {
      {"snipe", ai::kSnipe, {0, 0, 0}, {0, 1, 0}},
      {"ram", ai::kRam, {0, 0, 0}, {0, 55, 0}},
      {"flank left", ai::kFlankLeft, {0, 0, 0}, {10, 50, 0}},
      {"flank right", ai::kFlankRight, {0, 0, 0}, {-10, 50, 0}},
      {"flank left, close", ai::kFlankLeft, {0, 35, 0}, {7.5f, 47.5f, 0}},
      {"flank right, beside", ai::kFlankRight, {-20, 40, 0}, {0, 40, 0}},
      {"back off", ai::kBackOff, {0, 0, 0}, {0, -40, 0}},
  };
  for (const Case& c : cases) {
    Duel d(c.bot_at);
    d.bot().tactic = c.tactic;
    d.bot().tactic_until = 1'000'000;  // kept: no choice this step
    d.bot().tactic_age = 3;
    const bv_game::vehicle::Move m = think(d.w, d.tank());
    EXPECT_EQ(d.bot().tactic, c.tactic) << c.what;
    EXPECT_EQ(d.bot().tactic_age, 4) << c.what;
    EXPECT_EQ(d.bot().destination, c.destination) << c.what;
    if (c.tactic == ai::kBackOff) {
      EXPECT_EQ(m.drive, -1.0f) << "backing off reverses toward a point behind";
    }
  }
}

TEST(BotTactics, NewTacticIsDrawnByTheWeightsOfTheSituation) {
  // Face to face at 40 with no closing speed: snipe 1 (0.5 / hurt_level when hurt), ram 1,
  // flank left 1 (the bot is on the target's right side, counting 0 as right), flank right 0,
  // back off 0 beyond 30 units. One draw of the world generator picks among them.
  for (const float hurt : {0.0f, 2.0f}) {
    for (int32_t seed = 1; seed <= 12; ++seed) {
      Duel d;
      d.w.clock = 64;
      d.w.rng = seed * 7919;
      d.bot().hurt_level = hurt;
      int32_t rng = d.w.rng;
      const float snipe = hurt > 0.5f ? 0.5f / hurt : 1.0f;
      float r = bv_game::rng::draw_f32(rng) * (snipe + 1.0f + 1.0f + 0.0f + 0.0f);
      uint8_t want = ai::kFlankLeft;
      if (snipe > r) {
        want = ai::kSnipe;
      } else if (1.0f > (r -= snipe)) {
        want = ai::kRam;
      }
      think(d.w, d.tank());
      EXPECT_EQ(d.bot().tactic, want) << seed << " " << hurt;
      EXPECT_EQ(d.bot().tactic_until, 64 + 1000);
      EXPECT_EQ(d.bot().tactic_age, 1);
    }
  }
}

TEST(BotAim, LobbedWeaponTakesTheBallisticPitchAndSkipsTheSightTest) {
  Duel d({0, 0, 0}, {0, 60, 0});
  auto params = std::make_shared<TankAiParams>(*scene::bot_ai());
  params->aim = 0.0f;
  d.bot().params = params;
  auto mortar = std::make_shared<bv_game::data::ProjectileParams>(*scene::shell());
  mortar->name = "mortar";
  mortar->launch_pitch_min = 10.0f;
  mortar->launch_pitch_max = 60.0f;
  mortar->launch_range_min = 20.0f;
  mortar->launch_range_max = 120.0f;
  d.w.set_projectile(d.me, mortar);
  d.bot().tactic = ai::kSnipe;
  d.bot().tactic_until = 1'000'000;
  bv_game::vehicle::Tank& t = d.tank();

  // The aim point is the target's box centre; the pitch input is the turret's ballistic one.
  const ai::TargetInfo info = ai::target_info(d.w, ai::kTargetTank, static_cast<uint32_t>(d.enemy));
  const float pitch_in = t.high_angle_aim(*mortar, info.centre, 0.0f, d.w.gravity).second;
  const float deg = bv_base::angle::kDegToRad;
  const float pitch_t = t.params->turret_pitch_range * deg * pitch_in - t.params->turret_pitch_center * deg;
  const float pitch_now = -t.params->turret_pitch_center * deg;
  const float direct = -std::asin(lead_aim(info.centre - Vec3{0, 0, 1.3f}, {}, mortar->velocity, 1.0f).z);
  ASSERT_GT(std::fabs(pitch_t - direct), 0.05f) << "the lob differs from a direct shot";

  bv_game::vehicle::Move m = think(d.w, t);
  EXPECT_NEAR(m.turret_pitch, 0.5f * (pitch_t - pitch_now), 1e-4f);

  // Laid on the lob, it fires; the sight test is not counted down for a lob.
  t.turret_pitch = pitch_in;
  m = think(d.w, t);
  EXPECT_TRUE(m.fire);
  EXPECT_EQ(t.bot->los_countdown, 15);
}

TEST(BotFire, TargetBelowTheGunsPitchReachClearsCanFire) {
  // The default turret lays the barrel from level up to 60 degrees: a target 5 units below
  // the bot is out of reach, one on the same ground is not. Neither is fired at yet, the
  // barrel still being on its way.
  for (const float z : {-5.0f, 0.0f}) {
    Duel d({0, 0, 0}, {0, 40, z});
    d.bot().tactic = ai::kSnipe;
    d.bot().tactic_until = 1'000'000;
    d.w.set_projectile(d.me, scene::shell());
    const bv_game::vehicle::Move m = think(d.w, d.tank());
    EXPECT_FALSE(m.fire) << z;
    EXPECT_EQ(d.bot().can_fire, z == 0.0f) << z;
  }
}

TEST(BotStates, FleesWhenHurtAndRoamsOnceRepaired) {
  World w = scene::arena();
  w.clock = 32;
  const TankId me = arena_bot(w, {0, 0, 0}, Mat3::identity());
  const TankId enemy = w.add_tank_at(scene::tank_params(), {0, 40, 0}, Mat3::identity());
  w.set_projectile(me, scene::shell());  // holds its default weapon
  bv_game::vehicle::Tank& t = *w.tank(me);
  Bot& b = *t.bot;
  think(w, t);
  ASSERT_EQ(b.state, ai::kEngage);
  ASSERT_EQ(b.current_target(), (Target{ai::kTargetTank, static_cast<uint32_t>(enemy)}));

  // Hurt past half of damage_amount after the engage time has run out: flee.
  t.damage = 6.0f;
  w.clock = b.state_until + 32;
  think(w, t);
  EXPECT_EQ(b.state, ai::kFlee);
  EXPECT_TRUE(b.current_target().none());
  EXPECT_EQ(b.state_until, w.clock + 8000);

  // Fleeing stops scanning; repaired below a quarter of damage_amount it starts roaming.
  w.clock += 5000;
  think(w, t);
  EXPECT_EQ(b.state, ai::kFlee);
  EXPECT_TRUE(b.current_target().none());
  t.damage = 2.0f;
  think(w, t);
  EXPECT_EQ(b.state, ai::kStartRoaming);
  // With no enemy left to find, the next step roams (a scan that finds one engages again).
  w.remove_tank(enemy);
  think(w, t);
  EXPECT_EQ(b.state, ai::kRoam);

  // In a flag game a hurt bot does not flee.
  World f = scene::arena();
  f.clock = 32;
  const TankId bot2 = arena_bot(f, {0, 0, 0}, Mat3::identity());
  f.add_flag(scene::flag(), {0, 40, 0});
  f.set_projectile(bot2, scene::shell());
  bv_game::vehicle::Tank& t2 = *f.tank(bot2);
  think(f, t2);
  t2.damage = 6.0f;
  f.clock = t2.bot->state_until + 32;
  think(f, t2);
  EXPECT_EQ(t2.bot->state, ai::kEngage);
}

}  // namespace
