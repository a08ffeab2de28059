// The server's receive step fed arbitrary datagrams from a few sources, including the master it
// registers with: nothing crashes, and no answer is ever larger than the datagram that drew it
// (the padding rules that keep the server from amplifying spoofed traffic).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "bv_net/server.hpp"

namespace {

using bv_net::addr::SocketAddr;

struct Net {
  std::deque<std::pair<std::vector<std::uint8_t>, SocketAddr>> inbound;
  std::size_t last_request = 0;  // size of the datagram being handled
  SocketAddr master;
};

class FuzzSocket : public bv_net::transport::Datagram {
 public:
  explicit FuzzSocket(Net* net) : net_(net) {}
  tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const SocketAddr& to) override {
    if (bytes.size() > 1200) __builtin_trap();
    // Handshake and LAN answers go to unverified sources: never larger than the request.
    const bool game_answer = !bv_net::master::is_master_packet(bytes);
    if (game_answer && to != net_->master && bytes.size() > net_->last_request &&
        bytes[0] != static_cast<std::uint8_t>(bv_net::packet::Kind::Disconnect)) {
      __builtin_trap();
    }
    return bytes.size();
  }
  std::optional<bv_net::transport::Received> recv_from(std::span<std::uint8_t> buf) override {
    if (net_->inbound.empty()) return std::nullopt;
    auto [bytes, from] = std::move(net_->inbound.front());
    net_->inbound.pop_front();
    const std::size_t n = std::min(bytes.size(), buf.size());
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), buf.begin());
    net_->last_request = bytes.size();
    return bv_net::transport::Received{n, from};
  }
  SocketAddr local_addr() const override { return SocketAddr::v4(0, 0, 0, 0, 28000); }

 private:
  Net* net_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv_net;
  Net net;
  net.master = SocketAddr::v4(192, 0, 2, 1, 28100);
  server::ServerConfig config;
  config.info = std::vector<std::uint8_t>(400, 0x11);
  server::Server srv(std::make_unique<FuzzSocket>(&net), config, rng::EndpointKeys{{1, 2}, {3, 4}});
  const SocketAddr masters[] = {net.master};
  srv.set_master(masters, 3, time::Duration{});
  // Records: source byte (0: the master, else a client), length byte, datagram bytes.
  std::size_t pos = 0;
  std::uint64_t step = 0;
  while (pos + 2 <= size) {
    const std::uint8_t source = data[pos];
    const std::size_t want = std::size_t{data[pos + 1]} * 5;
    pos += 2;
    const std::size_t n = std::min(want, size - pos);
    const SocketAddr from =
        source == 0 ? net.master : SocketAddr::v4(10, 0, 0, source, static_cast<std::uint16_t>(5000 + source));
    net.inbound.push_back({std::vector<std::uint8_t>(data + pos, data + pos + n), from});
    pos += n;
    const time::Duration now = time::Duration::from_millis(16 * ++step);
    srv.update(now);
    for (auto& e : srv.take_events()) {
      if (auto* r = std::get_if<server::ConnectRequestEvent>(&e)) (void)srv.accept(r->pending_id, now);
    }
    srv.flush(now);
  }
  return 0;
}
