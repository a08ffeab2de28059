// Replication cost per tick: one client's snapshot of 16 moving tanks coded against the
// snapshot of the tick before (reported as bytes per snapshot and per second at one snapshot
// per 32 ms tick; the goal is 4 KB/s per client or less), and the capture of a step with 100
// projectiles in flight.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bv_netgame/replicate/server.hpp"
#include "bv_netgame/snapshot.hpp"
#include "bv_game/world.hpp"

namespace {

namespace sn = bv_netgame::snapshot;

constexpr int kTanks = 16;
constexpr int kProjectiles = 100;
constexpr double kTicksPerSecond = 1000.0 / 32.0;

// The world at tick t: tanks driving in circles, two flags, the owner's exact words.
sn::State state_at(int t) {
  sn::State s;
  for (int i = 0; i < kTanks; ++i) {
    const float a = 0.02f * static_cast<float>(t) + static_cast<float>(i);
    sn::QTank q;
    q.position = {sn::quant_position(100.0f * std::cos(a) + 10.0f * i),
                  sn::quant_position(100.0f * std::sin(a)), sn::quant_position(20.0f)};
    q.velocity = {sn::quant_velocity(-2.0f * std::sin(a)), sn::quant_velocity(2.0f * std::cos(a)),
                  0};
    q.rotation = sn::quant_rotation(bv_assets::math::to_mat3(
        bv_assets::math::from_axis_angle({0, 0, 1}, a)));
    q.turret = sn::quant_turret(std::sin(a), 0.1f);
    q.health = 200;
    q.flags = 6;
    s.tanks[static_cast<std::uint32_t>(i + 1)] = q;
  }
  s.flags[100] = sn::QFlag{0, {64, 64, 64}, {}};
  s.flags[101] = sn::QFlag{3, {}, {}};
  std::vector<std::uint32_t> words(49);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::uint32_t>(t * 7 + i);
  s.owner = sn::Owner{1, std::move(words)};
  return s;
}

void BM_SnapshotEncode(benchmark::State& state) {
  std::vector<std::uint32_t> order;
  for (int i = 1; i <= kTanks; ++i) order.push_back(static_cast<std::uint32_t>(i));
  std::vector<sn::State> ticks;
  for (int t = 0; t < 64; ++t) ticks.push_back(state_at(t));
  std::size_t bytes = 0;
  std::size_t snapshots = 0;
  sn::SnapshotHeader h;
  h.own_tank = 1;
  for (auto _ : state) {
    const std::size_t t = 1 + snapshots % (ticks.size() - 1);
    h.seq = static_cast<std::uint32_t>(t + 1);
    h.baseline = static_cast<std::uint32_t>(t);
    const auto out = sn::encode(h, ticks[t], ticks[t - 1], order, sn::kSnapshotBudget);
    bytes += out.bytes.size();
    ++snapshots;
    benchmark::DoNotOptimize(out.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));  // snapshot bytes
  const double per = static_cast<double>(bytes) / static_cast<double>(snapshots);
  state.counters["bytes_per_snapshot"] = per;
  state.counters["bytes_per_second_per_client"] = per * kTicksPerSecond;
}
BENCHMARK(BM_SnapshotEncode);

// The whole per-client build on a world of 16 tanks driving in circles on flat ground: records,
// baseline, priorities and the snapshot, with the client's acknowledgements arriving three
// ticks after each snapshot (about 100 ms round trip).
void BM_BuildPerClient(benchmark::State& state) {
  bv_game::world::World world(
      bv_game::terrain::HeightField(std::vector<float>(64 * 64, 0.0f), 64, 8.0f));
  auto params = std::make_shared<bv_game::data::TankParams>();
  params->name = "tank";
  params->derive_suspension();
  for (int i = 0; i < kTanks; ++i) {
    world.add_tank_at(params, {40.0f + 20.0f * static_cast<float>(i % 4), 40.0f + 20.0f * static_cast<float>(i / 4), 0},
                      bv_game::geom::Mat3::identity());
  }
  bv_game::vehicle::Move move;
  move.drive = 1.0f;
  move.turn = 1.0f;
  move.turret_yaw = 0.01f;
  for (const auto& t : world.tanks) world.set_move(t.id, move);
  for (int i = 0; i < 32; ++i) (void)world.tick();  // settle and get going

  bv_netgame::replicate::ServerRep rep;
  const auto own = static_cast<std::uint32_t>(world.tanks[0].id);
  std::uint16_t packet = 1;
  std::size_t bytes = 0;
  std::size_t snapshots = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)world.tick();
    std::vector<std::uint16_t> acked;
    if (packet > 3) acked.push_back(static_cast<std::uint16_t>(packet - 3));
    state.ResumeTiming();
    const auto built = bv_netgame::replicate::build(rep, world, own, {}, packet++, acked);
    bytes += built.snapshot.size();
    ++snapshots;
    benchmark::DoNotOptimize(built.snapshot.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));  // snapshot bytes
  const double per = static_cast<double>(bytes) / static_cast<double>(snapshots);
  state.counters["bytes_per_snapshot"] = per;
  state.counters["bytes_per_second_per_client"] = per * kTicksPerSecond;
}
BENCHMARK(BM_BuildPerClient);

void BM_Capture(benchmark::State& state) {
  bv_game::world::World world;
  auto params = std::make_shared<bv_game::data::TankParams>();
  for (int i = 0; i < kTanks; ++i) {
    world.add_tank_at(params, {static_cast<float>(i), 0, 0}, bv_game::geom::Mat3::identity());
  }
  auto shell = std::make_shared<bv_game::data::ProjectileParams>();
  shell->name = "shell";
  std::vector<bv_game::world::Event> events;
  for (int i = 0; i < kProjectiles; ++i) {
    const auto id = world.spawn_projectile(shell, {0, 0, static_cast<float>(i)}, {1, 0, 0},
                                           world.tanks[static_cast<std::size_t>(i % kTanks)].id, 1);
    events.emplace_back(bv_game::world::event::Fired{"shell", world.tanks[0].id, id});
  }
  std::size_t records = 0;
  for (auto _ : state) {
    bv_netgame::replicate::ServerShared shared;  // every projectile is new
    bv_netgame::replicate::capture(shared, world, events);
    records += shared.records.size();
    benchmark::DoNotOptimize(shared.records.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(records));  // records captured
}
BENCHMARK(BM_Capture);

}  // namespace

BENCHMARK_MAIN();
