// The master loop on one core with 10,000 registered servers: heartbeats and list requests
// handled per second (housekeeping of the whole list included in every pass).
#include <benchmark/benchmark.h>

#include <deque>

#include "bv_master/master.hpp"

namespace {

using bv_master::Duration;
using bv_master::Master;
using bv_master::SocketAddr;
namespace master = bv_net::master;

class QueueTransport final : public bv_net::transport::Datagram {
 public:
  std::deque<std::pair<std::vector<std::uint8_t>, SocketAddr>> inbox;
  std::size_t sent = 0;

  tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const SocketAddr&) override {
    ++sent;
    return bytes.size();
  }
  std::optional<bv_net::transport::Received> recv_from(std::span<std::uint8_t> buffer) override {
    if (inbox.empty()) return std::nullopt;
    const auto& [bytes, from] = inbox.front();
    const std::size_t n = std::min(bytes.size(), buffer.size());
    std::copy_n(bytes.begin(), n, buffer.begin());
    bv_net::transport::Received r{n, from};
    inbox.pop_front();
    return r;
  }
  SocketAddr local_addr() const override { return SocketAddr::v4(127, 0, 0, 1, 28100); }
};

constexpr std::array<std::uint64_t, 2> kKeys = {11, 22};
constexpr int kServers = 10000;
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
  QueueTransport* net;
  std::unique_ptr<Master> m;
  Loaded() {
    auto transport = std::make_unique<QueueTransport>();
    net = transport.get();
    m = std::make_unique<Master>(std::move(transport), kKeys, std::array<std::uint64_t, 2>{1, 2}, std::nullopt);
    m->max_servers = kServers;
    m->ip_rate = 1e9;
    for (int i = 0; i < kServers; ++i) {
      net->inbox.emplace_back(heartbeat(i), server_addr(i));
      if (net->inbox.size() == Master::kMaxDatagramsPerUpdate) m->update(Duration::from_secs(1));
    }
    m->update(Duration::from_secs(1));
    m->log.clear();
  }
};

void BM_Heartbeats(benchmark::State& state) {
  Loaded l;
  std::vector<std::vector<std::uint8_t>> beats;
  for (int i = 0; i < kServers; ++i) beats.push_back(heartbeat(i));
  int next = 0;
  for (auto _ : state) {
    for (int k = 0; k < kBatch; ++k, next = (next + 1) % kServers)
      l.net->inbox.emplace_back(beats[static_cast<std::size_t>(next)], server_addr(next));
    l.m->update(Duration::from_secs(2));
  }
  if (l.m->entries().size() != kServers) state.SkipWithError("servers were lost");
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Heartbeats)->Unit(benchmark::kMillisecond);

void BM_ListRequests(benchmark::State& state) {
  Loaded l;
  const SocketAddr browser = SocketAddr::v4(192, 0, 2, 1, 40000);
  std::vector<std::vector<std::uint8_t>> requests;
  for (int p = 0; p < 167; ++p)
    requests.push_back(master::MasterPacket(master::ListRequest{1, 5, static_cast<std::uint8_t>(p)}).encode());
  std::size_t next = 0;
  for (auto _ : state) {
    for (int k = 0; k < kBatch; ++k, next = (next + 1) % requests.size())
      l.net->inbox.emplace_back(requests[next], browser);
    l.m->update(Duration::from_secs(2));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ListRequests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
