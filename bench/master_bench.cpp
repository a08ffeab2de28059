// The master loop on one core with 10,000 to 40,000 registered servers: heartbeats and list
// requests handled per second (housekeeping included in every pass), so a cost that grows with
// the list shows as a falling rate.
#include <benchmark/benchmark.h>

#include "bv_master/master.hpp"
#include "bv_net/testing/fake_socket.hpp"

namespace {

using bv_master::Duration;
using bv_master::Master;
using bv_master::SocketAddr;
using bv_net::testing::FakeSocket;
namespace master = bv_net::master;

constexpr std::array<std::uint64_t, 2> kKeys = {11, 22};
constexpr int kBatch = 1000;

SocketAddr server_addr(int i) {
  return SocketAddr::v4(198, static_cast<std::uint8_t>(18 + i / 65536), static_cast<std::uint8_t>(i / 256 % 256),
                        static_cast<std::uint8_t>(i % 256), 28000);
}

std::vector<std::uint8_t> heartbeat(int i) {
  return master::MasterPacket(master::Heartbeat{1, static_cast<std::uint64_t>(i),
                                                Master::cookie(kKeys, server_addr(i), 0), 1, false})
      .encode();
}

struct Loaded {
  std::shared_ptr<FakeSocket::Shared> net = std::make_shared<FakeSocket::Shared>();
  std::unique_ptr<Master> m;
  explicit Loaded(int servers) {
    net->record_sent = false;  // replies are not looked at, and a run sends millions
    m = std::make_unique<Master>(std::make_unique<FakeSocket>(net, SocketAddr::v4(127, 0, 0, 1, 28100)), kKeys,
                                 std::array<std::uint64_t, 2>{1, 2}, std::nullopt);
    m->max_servers = static_cast<std::size_t>(servers);
    m->ip_rate = 1e9;
    for (int i = 0; i < servers; ++i) {
      net->inbound.emplace_back(heartbeat(i), server_addr(i));
      if (net->inbound.size() == Master::kMaxDatagramsPerUpdate) m->update(Duration::from_secs(1));
    }
    m->update(Duration::from_secs(1));
    m->log.clear();
  }
};

void BM_Heartbeats(benchmark::State& state) {
  const int servers = static_cast<int>(state.range(0));
  Loaded l(servers);
  std::vector<std::vector<std::uint8_t>> beats;
  for (int i = 0; i < servers; ++i) beats.push_back(heartbeat(i));
  int next = 0;
  for (auto _ : state) {
    for (int k = 0; k < kBatch; ++k, next = (next + 1) % servers)
      l.net->inbound.emplace_back(beats[static_cast<std::size_t>(next)], server_addr(next));
    l.m->update(Duration::from_secs(2));
  }
  if (l.m->entries().size() != static_cast<std::size_t>(servers)) state.SkipWithError("servers were lost");
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Heartbeats)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ListRequests(benchmark::State& state) {
  Loaded l(10000);
  const SocketAddr browser = SocketAddr::v4(192, 0, 2, 1, 40000);
  std::vector<std::vector<std::uint8_t>> requests;
  for (int p = 0; p < 167; ++p)
    requests.push_back(master::MasterPacket(master::ListRequest{1, 5, static_cast<std::uint8_t>(p)}).encode());
  std::size_t next = 0;
  for (auto _ : state) {
    for (int k = 0; k < kBatch; ++k, next = (next + 1) % requests.size())
      l.net->inbound.emplace_back(requests[next], browser);
    l.m->update(Duration::from_secs(2));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ListRequests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
