// The master loop on one core with 10,000 to 40,000 registered servers: heartbeats and list
// requests handled per second (housekeeping included in every pass), so a cost that grows with
// the list shows as a falling rate.
#include <benchmark/benchmark.h>

#include "bv_master/master.hpp"

namespace {

using bv_master::Duration;
using bv_master::Master;
using bv_master::SocketAddr;
namespace master = bv_net::master;
using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint64_t, 2> kKeys = {11, 22};
constexpr int kBatch = 1000;

// Hands out datagrams from a ring the benchmark fills once, and drops what is sent, so neither
// costs an allocation and the figures are the master's own.
class ReplaySocket final : public bv_net::transport::Datagram {
 public:
  struct Ring {
    std::vector<std::pair<Bytes, SocketAddr>> datagrams;
    std::size_t next = 0;
    std::size_t waiting = 0;  // datagrams the next receives hand out
  };
  explicit ReplaySocket(std::shared_ptr<Ring> ring) : ring_(std::move(ring)) {}
  tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes, const SocketAddr&) override {
    return bytes.size();
  }
  std::optional<bv_net::transport::Received> recv_from(std::span<std::uint8_t> buffer) override {
    if (ring_->waiting == 0) return std::nullopt;
    const auto& [bytes, from] = ring_->datagrams[ring_->next];
    ring_->next = (ring_->next + 1) % ring_->datagrams.size();
    --ring_->waiting;
    const std::size_t n = std::min(bytes.size(), buffer.size());
    std::copy_n(bytes.begin(), n, buffer.begin());
    return bv_net::transport::Received{n, from};
  }
  SocketAddr local_addr() const override { return SocketAddr::v4(127, 0, 0, 1, 28100); }

 private:
  std::shared_ptr<Ring> ring_;
};

SocketAddr server_addr(int i) {
  return SocketAddr::v4(198, static_cast<std::uint8_t>(18 + i / 65536), static_cast<std::uint8_t>(i / 256 % 256),
                        static_cast<std::uint8_t>(i % 256), 28000);
}

Bytes heartbeat(int i) {
  return master::MasterPacket(master::Heartbeat{1, static_cast<std::uint64_t>(i),
                                                Master::cookie(kKeys, server_addr(i), 0), 1, false})
      .encode();
}

// A master with `servers` listed, its socket replaying their heartbeats in turn.
struct Loaded {
  std::shared_ptr<ReplaySocket::Ring> ring = std::make_shared<ReplaySocket::Ring>();
  std::unique_ptr<Master> m;
  explicit Loaded(int servers) {
    for (int i = 0; i < servers; ++i) ring->datagrams.emplace_back(heartbeat(i), server_addr(i));
    m = std::make_unique<Master>(std::make_unique<ReplaySocket>(ring), kKeys, std::array<std::uint64_t, 2>{1, 2},
                                 std::nullopt);
    m->max_servers = static_cast<std::size_t>(servers);
    m->ip_rate = 1e9;
    m->per_prefix_limit = static_cast<unsigned>(servers);  // 256 servers share each /24 here
    m->per_site_limit = static_cast<unsigned>(servers);
    ring->waiting = static_cast<std::size_t>(servers);
    while (ring->waiting > 0) m->update(Duration::from_secs(1));
    m->log.clear();
  }
};

void BM_Heartbeats(benchmark::State& state) {
  const int servers = static_cast<int>(state.range(0));
  Loaded l(servers);
  for (auto _ : state) {
    l.ring->waiting = kBatch;
    l.m->update(Duration::from_secs(2));
  }
  if (l.m->entries().size() != static_cast<std::size_t>(servers)) state.SkipWithError("servers were lost");
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Heartbeats)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ListRequests(benchmark::State& state) {
  Loaded l(10000);
  const SocketAddr browser = SocketAddr::v4(192, 0, 2, 1, 40000);
  l.ring->datagrams.clear();
  l.ring->next = 0;
  for (int p = 0; p < 167; ++p)
    l.ring->datagrams.emplace_back(master::MasterPacket(master::ListRequest{1, 5, static_cast<std::uint8_t>(p)}).encode(),
                                   browser);
  for (auto _ : state) {
    l.ring->waiting = kBatch;
    l.m->update(Duration::from_secs(2));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ListRequests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
