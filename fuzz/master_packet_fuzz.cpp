// Master datagrams from the network: decoding never crashes, what decodes encodes back to the
// same packet, and the master loop takes any datagram (or a burst of them) without failing.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "bv_master/master.hpp"

namespace {

using bv_net::addr::SocketAddr;

class Inbox final : public bv_net::transport::Datagram {
 public:
  std::deque<std::pair<std::vector<std::uint8_t>, SocketAddr>> queue;
  tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const SocketAddr&) override {
    if (bytes.size() > bv_net::master::kMaxDatagram) __builtin_trap();  // never an amplifier
    return bytes.size();
  }
  std::optional<bv_net::transport::Received> recv_from(std::span<std::uint8_t> buffer) override {
    if (queue.empty()) return std::nullopt;
    const auto& [bytes, from] = queue.front();
    const std::size_t n = std::min(bytes.size(), buffer.size());
    std::copy_n(bytes.begin(), n, buffer.begin());
    bv_net::transport::Received r{n, from};
    queue.pop_front();
    return r;
  }
  SocketAddr local_addr() const override { return SocketAddr::v4(127, 0, 0, 1, 28100); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using bv_net::master::MasterPacket;
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto p = MasterPacket::decode(bytes)) {
    if (!bv_net::master::is_master_packet(bytes)) __builtin_trap();
    const auto again = MasterPacket::decode(p->encode());
    if (!again || !(*again == *p)) __builtin_trap();
  }

  // The same bytes, split at 0xFF bytes into datagrams, through a master that has heard every
  // one of them from two sources, with statistics on so info replies are read too.
  auto inbox = std::make_unique<Inbox>();
  Inbox* net = inbox.get();
  bv_master::Master m(std::move(inbox), {1, 2}, {3, 4}, SocketAddr::v4(203, 0, 113, 1, 0));
  m.stats = true;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0xFF) {
      std::vector<std::uint8_t> d(data + start, data + i);
      net->queue.emplace_back(d, SocketAddr::v4(10, 0, 0, 1, 28000));
      net->queue.emplace_back(std::move(d), SocketAddr::v4(198, 51, 100, 2, 28000));
      start = i + 1;
    }
  }
  net->queue.emplace_back(std::vector<std::uint8_t>(data, data + size), SocketAddr::v4(10, 0, 0, 1, 28000));
  m.update(bv_master::Duration::from_secs(size % 200));
  (void)m.stats_json(bv_master::Duration::from_secs(100));
  return 0;
}
