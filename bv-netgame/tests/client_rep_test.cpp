#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bv_netgame/replicate/client.hpp"
#include "bv_netgame/snapshot.hpp"
#include "bv_game/world.hpp"

namespace rp = bv_netgame::replicate;
namespace rep = bv_netgame::rep;
namespace sn = bv_netgame::snapshot;

namespace {

sn::QTank at_x(std::int32_t x, std::int32_t vx = 0) {
  sn::QTank q;
  q.position = {x, 0, 0};
  q.velocity = {vx, 0, 0};
  q.rotation = sn::quant_rotation(bv_game::geom::Mat3::identity());
  return q;
}

std::vector<std::uint8_t> snap(std::uint32_t seq, std::uint32_t baseline, std::uint32_t tick,
                               const sn::State& state, const sn::State& base = {}) {
  sn::SnapshotHeader h;
  h.seq = seq;
  h.baseline = baseline;
  h.tick = tick;
  std::vector<std::uint32_t> ids;
  for (const auto& [id, _] : state.tanks) ids.push_back(id);
  return sn::encode(h, state, base, ids, sn::kSnapshotBudget).bytes;
}

sn::State one_tank(std::int32_t x) {
  sn::State s;
  s.tanks[5] = at_x(x);
  return s;
}

}  // namespace

TEST(ClientReplication, SnapshotsTakenRepeatedLateAndWithoutBaseline) {
  rp::ClientRep c;
  c.receive_snapshot(snap(1, 0, 10, one_tank(64)));
  c.clock_started = true;  // the pre-tick started the clock
  c.receive_snapshot(snap(3, 0, 12, one_tank(192)));
  EXPECT_EQ(c.accepted, 2u);

  c.receive_snapshot(snap(3, 0, 12, one_tank(192)));
  EXPECT_EQ(c.accepted, 2u) << "a repeated snapshot is ignored";
  EXPECT_EQ(c.rejected, 0u) << "and not counted";

  c.receive_snapshot(snap(2, 1, 11, one_tank(128), one_tank(64)));
  EXPECT_EQ(c.accepted, 3u) << "a late snapshot is decoded";
  ASSERT_EQ(c.tank_history.at(5).size(), 2u) << "but its older tick does not enter the history";
  EXPECT_EQ(c.server_tick, 12u);

  c.receive_snapshot(snap(4, 99, 13, one_tank(256)));
  EXPECT_EQ(c.rejected, 1u) << "baseline not held";
  const std::vector<std::uint8_t> garbage = {2, 0, 0};
  c.receive_snapshot(garbage);
  EXPECT_EQ(c.rejected, 2u);
  EXPECT_EQ(c.max_seq, 3u);
  EXPECT_EQ(c.tank_history.at(5).size(), 2u);

  for (std::uint32_t s = 5; s < 5 + 70; ++s) c.receive_snapshot(snap(s, 0, 8 + s, one_tank(0)));
  EXPECT_EQ(c.snapshots.size(), rp::kKeptSnapshots);
  EXPECT_FALSE(c.snapshots.contains(3u));
}

TEST(ClientReplication, DelayFromArrivalOffsets) {
  struct Case {
    std::vector<std::uint64_t> arrival_ticks;  // local tick of each snapshot, server ticks 1, 2, ...
    double delay;
  };
  const Case cases[] = {
      {{5}, 2.0},                             // one sample
      {{5, 6, 7, 8}, 2.0},                    // steady
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 19}, 8.0},  // spread 0..10: the clamp
      {{10, 11, 13, 13}, 3.5},                // the 95th percentile of 0, 0, 1, 0
  };
  for (const auto& cs : cases) {
    rp::ClientRep c;
    std::uint32_t tick = 1;
    for (const auto at : cs.arrival_ticks) {
      c.ticks = at;
      c.receive_snapshot(snap(tick, 0, tick, one_tank(0)));
      ++tick;
    }
    EXPECT_DOUBLE_EQ(c.delay, cs.delay) << cs.arrival_ticks.size();
  }
}

TEST(ClientReplication, Sampling) {
  rp::TankHistory h;
  auto a = at_x(0, 64);  // 2 units per second
  auto b = at_x(640, 64);
  a.health = 10;
  b.health = 20;
  h.emplace_back(10, a);
  h.emplace_back(20, b);
  struct Case {
    double t;
    float x;
    std::uint8_t health;
  };
  const Case cases[] = {
      {5.0, 0.0f, 10},                                 // before the first: the first as it is
      {12.5, 2.5f, 10},                                // a quarter of the way
      {14.999, 4.999f, 10},                            // just before the midpoint: earlier state
      {15.0, 5.0f, 20},                                // at the midpoint: later state
      {21.0, 10.0f + 2.0f * 0.032f, 20},               // one tick past the last
      {25.0, 10.0f + 2.0f * 3.0f * 0.032f, 20},        // five past: only three extrapolated
  };
  for (const auto& c : cases) {
    const auto s = rp::sample(h, c.t);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->position.x, c.x, 1e-4f) << c.t;
    EXPECT_EQ(s->nearest.health, c.health) << c.t;
  }
  h.back().second.flags = sn::kFlagCorpse;
  EXPECT_FLOAT_EQ(rp::sample(h, 25.0)->position.x, 10.0f) << "a corpse is not extrapolated";
  EXPECT_FALSE(rp::sample({}, 1.0));
}

TEST(ClientReplication, ClockStartsSteersAndJumps) {
  rp::ClientRep c;
  EXPECT_FALSE(rp::advance_clock(c)) << "no server tick yet";
  c.server_tick = 100;
  ASSERT_TRUE(rp::advance_clock(c));
  EXPECT_DOUBLE_EQ(c.render_time, 98.0);
  c.server_tick = 105;  // target 103, one step ahead is 99: steered by at most 0.05
  rp::advance_clock(c);
  EXPECT_DOUBLE_EQ(c.render_time, 99.05);
  c.server_tick = 200;
  rp::advance_clock(c);
  EXPECT_DOUBLE_EQ(c.render_time, 198.0) << "more than 10 ticks off: jumps";
  EXPECT_EQ(c.ticks, 4u);
}

TEST(ClientReplication, AppliedStatesAndTrimming) {
  bv_game::world::World world;
  auto params = std::make_shared<bv_game::data::TankParams>();
  const auto local = world.add_tank_at(params, {}, bv_game::geom::Mat3::identity());
  rp::ClientRep c;
  c.tanks[5] = {rp::EntityId{1}, local};
  for (std::uint32_t t = 1; t <= 4; ++t) c.tank_history[5].emplace_back(t * 10, at_x(static_cast<std::int32_t>(t) * 64));
  c.ticks = 1;
  c.render_time = 35.0;
  rp::apply_states(c, world);
  EXPECT_FLOAT_EQ(world.tank(local)->position.x, 3.5f);
  EXPECT_EQ(c.tank_history[5].size(), 2u) << "only the states around the render time are kept";
  c.render_time = 100.0;
  rp::apply_states(c, world);
  EXPECT_EQ(c.tank_history[5].size(), 2u) << "never fewer than two";
}

TEST(ClientReplication, MovePacing) {
  struct Case {
    double slack;
    int ticks;
    std::uint32_t moves;
    double held = 0.0;    // steps in a row the server lately found without a move
    double delay = 2.0;   // ticks; above 3 the base queue is 2 moves
  };
  const Case cases[] = {
      {1.0, 100, 100},  // at the target: one per tick
      {-1.5, 100, 105},  // 2.5 below: one extra about every 20 ticks
      {3.5, 100, 95},    // 2.5 above: one tick without a move about every 20
      {2.0, 100, 100, 0.0, 4.0},  // a jittery link's base queue of 2
      {2.0, 100, 102, 1.0, 4.0},  // a step found no move: the queue is kept one deeper
      {2.0, 100, 104, 9.0, 4.0},  // never beyond 4, however long the server went without
      {1.0, 100, 102, 1.0},       // so on a quiet link
  };
  for (const auto& cs : cases) {
    rp::ClientRep c;
    c.predict.slack = cs.slack;
    c.predict.held_run = cs.held;
    c.delay = cs.delay;
    for (int i = 0; i < cs.ticks; ++i) rp::push_move(c, {});
    EXPECT_NEAR(c.sender.next_seq - 1, cs.moves, 1u) << cs.slack << " " << cs.held;
    EXPECT_EQ(c.predict.history.size(), std::min<std::size_t>(c.sender.next_seq - 1, 128));
  }
}

// The server reports its queue of this client's moves in every snapshot with the own tank,
// negative for the steps in a row that found none: the longest such run lately is kept, and
// forgotten while the queue holds moves; a stall counts as the deepest queue kept.
TEST(ClientReplication, StepsWithoutAMoveFromTheSnapshots) {
  rp::ClientRep c;
  std::uint32_t seq = 0;
  const auto report = [&](std::int32_t queue) {
    sn::SnapshotHeader h;
    h.seq = ++seq;
    h.tick = 100 + seq;
    h.input_slack = queue;
    h.own_tank = 5;
    sn::State state = one_tank(0);
    state.owner = sn::Owner{5, std::vector<std::uint32_t>(sn::kOwnerWords, 0)};
    const std::vector<std::uint32_t> ids{5};
    c.receive_snapshot(sn::encode(h, state, {}, ids, sn::kSnapshotBudget).bytes);
  };
  for (int i = 0; i < 64; ++i) report(3 - i % 4);  // bursts of four moves, never dry
  EXPECT_EQ(c.predict.held_run, 0.0);
  report(-1);
  report(-2);  // two steps in a row found no move
  EXPECT_EQ(c.predict.held_run, 2.0);
  for (int i = 0; i < 64; ++i) report(2);
  EXPECT_NEAR(c.predict.held_run, 1.0, 0.01) << "half forgotten in two seconds";
  for (int i = 0; i < 8; ++i) report(-1 - i);  // a stall
  EXPECT_EQ(c.predict.held_run, rp::kMaxQueueTarget);
}

TEST(ClientReplication, OwnShotRecordMapsToThePredictedProjectile) {
  rp::ClientRep c;
  c.predict.own = bv_netgame::predict::Own{7, bv_game::TankId{3}};
  c.predict.shots[4] = {{bv_game::ProjectileId{40}, {0, 0, 0}, 0}, {bv_game::ProjectileId{41}, {5, 0, 0}, 0}};
  c.push(9, rep::Projectile{900, "#00000001", {4.5f, 0, 0}, {}, 7, 4, std::nullopt});
  EXPECT_EQ(c.projectiles.at(900), bv_game::ProjectileId{41}) << "nearest origin";
  EXPECT_TRUE(c.pending.empty());
  c.push(9, rep::Projectile{901, "#00000001", {}, {}, 7, 4, std::nullopt});
  EXPECT_EQ(c.projectiles.at(901), bv_game::ProjectileId{40});
  EXPECT_FALSE(c.predict.shots.contains(4));
  EXPECT_EQ(c.predict.stats.shots_confirmed, 2u);
  c.push(9, rep::Projectile{902, "#00000001", {}, {}, 7, 4, std::nullopt});
  c.push(9, rep::DryFired{7});
  ASSERT_EQ(c.pending.size(), 2u) << "nothing left to match: queued";
  EXPECT_EQ(std::get<1>(c.pending[1]), 2u);
}

TEST(ClientReplication, ResetKeepsMoveNumbersAndStatistics) {
  rp::ClientRep c;
  rp::push_move(c, {});
  rp::push_move(c, {});
  c.predict.stats.mispredicted = 3;
  c.tanks[1] = {rp::EntityId{11}, bv_game::TankId{1}};
  c.flags[2] = {rp::EntityId{12}, bv_game::FlagId{2}};
  c.pad_entities[3] = rp::EntityId{13};
  c.server_tick = 50;
  const auto gone = rp::reset_client(c);
  EXPECT_EQ(gone, (std::vector<rp::EntityId>{rp::EntityId{11}, rp::EntityId{12}, rp::EntityId{13}}));
  EXPECT_EQ(c.server_tick, 0u);
  EXPECT_TRUE(c.tanks.empty());
  EXPECT_EQ(c.predict.stats.mispredicted, 3u);
  rp::push_move(c, {});
  EXPECT_EQ(c.sender.moves.back().first, 3u) << "the next move in line";
}
