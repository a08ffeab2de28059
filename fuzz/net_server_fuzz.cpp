// The server endpoint against peers that play the protocol: fuzzed clients complete handshakes
// and then send fuzzed connection traffic, a fuzzed master registers the server. The fake socket
// records what the server hands each peer (the challenge's nonce and cookie, the accept token,
// the master link's nonce) and writes it into the next datagram from that peer wherever the
// datagram leaves the field zero; a non-zero field goes through as the fuzzer wrote it.
//
// Checked: nothing crashes; no datagram is larger than 1200 bytes; handshake and LAN answers
// (challenge, accept, reject, info reply) are never larger than the request that drew them (the
// server must not amplify spoofed traffic): an answer sent while a datagram is handled is at
// most that datagram's size, and one the engine sends later (accept, reject) at most the size
// of the peer's last connect response; the punches an introduction draws are together at most
// the introduction's size; connection and handshake counts stay within the configured limits.
//
// Input: records of a head byte, a length byte (times 5) and the datagram's bytes.
//  head bits 0-2: the source (0 the master, 1-7 clients at 10.0.0.n)
//  bit 3: 1.5 s pass before the datagram arrives (time-outs, cookie slots, rate refills)
//  bits 4-5: what the engine does with the connect requests waiting after the step: accept
//            them (0 and 3), reject them (1) or leave them waiting (2)
//  bit 6: the record carries no datagram: instead the engine sends the source's connection a
//         message of length * 130 bytes on lane length % 3
//  bit 7: the engine drops the source's connection after the step
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "bv_net/server.hpp"

namespace {

using bv_net::addr::SocketAddr;
namespace packet = bv_net::packet;

std::uint64_t get_u64(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}

std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{b[at + i]} << (8 * i);
  return v;
}

// Writes v little-endian at `at` when the field there is all zero.
void fill(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v, std::size_t width) {
  if (b.size() < at + width) return;
  for (std::size_t i = 0; i < width; ++i) {
    if (b[at + i] != 0) return;
  }
  for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// What the server told one peer.
struct Recorded {
  std::optional<std::pair<std::uint64_t, std::uint64_t>> challenge;  // nonce, cookie
  std::optional<std::uint32_t> token;
  std::size_t last_response = 0;  // size of the peer's newest connect response
};

struct Net {
  std::deque<std::pair<std::vector<std::uint8_t>, SocketAddr>> inbound;
  std::unordered_map<SocketAddr, Recorded> peers;
  SocketAddr master;
  std::optional<std::uint64_t> link_nonce;
  std::optional<std::pair<SocketAddr, std::size_t>> handling;  // the datagram being handled
  std::size_t punched = 0;  // punch bytes sent while it is handled
};

class PlayingSocket : public bv_net::transport::Datagram {
 public:
  explicit PlayingSocket(Net* net) : net_(net) {}

  tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const SocketAddr& to) override {
    if (bytes.size() > packet::kMaxDatagram) __builtin_trap();
    if (bv_net::master::is_master_packet(bytes)) {
      // The heartbeat carries the link's nonce at 7..14.
      if (to == net_->master && bytes[0] == 0x10 && bytes.size() >= 15) net_->link_nonce = get_u64(bytes, 7);
      if (bytes[0] == 0x17) {
        net_->punched += bytes.size();
        if (!net_->handling || net_->punched > net_->handling->second) __builtin_trap();
      }
      return bytes.size();
    }
    Recorded& peer = net_->peers[to];
    const auto kind = static_cast<packet::Kind>(bytes[0]);
    const bool answer = kind == packet::Kind::Challenge || kind == packet::Kind::Accept ||
                        kind == packet::Kind::Reject || kind == packet::Kind::InfoReply;
    if (answer) {
      const bool drawn_now = net_->handling && net_->handling->first == to;
      if (bytes.size() > (drawn_now ? net_->handling->second : peer.last_response)) __builtin_trap();
    }
    if (kind == packet::Kind::Challenge && bytes.size() >= 17) peer.challenge.emplace(get_u64(bytes, 1), get_u64(bytes, 9));
    if (kind == packet::Kind::Accept && bytes.size() >= 13) peer.token = get_u32(bytes, 9);
    return bytes.size();
  }

  std::optional<bv_net::transport::Received> recv_from(std::span<std::uint8_t> buf) override {
    net_->handling.reset();
    net_->punched = 0;
    if (net_->inbound.empty()) return std::nullopt;
    auto [bytes, from] = std::move(net_->inbound.front());
    net_->inbound.pop_front();
    const std::size_t n = std::min(bytes.size(), buf.size());
    const std::span<std::uint8_t> d = buf.first(n);
    std::copy_n(bytes.begin(), n, d.begin());
    play(d, from);
    net_->handling.emplace(from, n);
    if (n > 0 && d[0] == static_cast<std::uint8_t>(packet::Kind::Response)) net_->peers[from].last_response = n;
    return bv_net::transport::Received{n, from};
  }

  SocketAddr local_addr() const override { return SocketAddr::v4(0, 0, 0, 0, 28000); }

 private:
  // Fills the fields the peer could only know from the server's earlier answers.
  void play(std::span<std::uint8_t> d, const SocketAddr& from) {
    if (d.empty()) return;
    if (from == net_->master) {
      // Challenge and Registered echo the heartbeat's nonce at 5..12.
      if ((d[0] == 0x11 || d[0] == 0x12) && net_->link_nonce) fill(d, 5, *net_->link_nonce, 8);
      return;
    }
    const Recorded& peer = net_->peers[from];
    switch (static_cast<packet::Kind>(d[0])) {
      case packet::Kind::Response:
        if (peer.challenge) {
          fill(d, 15, peer.challenge->first, 8);
          fill(d, 23, peer.challenge->second, 8);
        }
        break;
      case packet::Kind::Data:
      case packet::Kind::Disconnect:
      case packet::Kind::KeepAlive:
        if (peer.token) fill(d, 1, *peer.token, 4);
        break;
      default:
        break;
    }
  }

  Net* net_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv_net;
  Net net;
  net.master = SocketAddr::v4(192, 0, 2, 1, 28100);
  server::ServerConfig config;
  config.info = std::vector<std::uint8_t>(400, 0x11);
  // Small limits, so that inputs of a few records reach them.
  config.max_connections = 3;
  config.max_pending = 4;
  config.max_pending_per_ip = 2;
  config.max_malformed = 4;
  config.pending_timeout = time::Duration::from_secs(2);
  config.conn.timeout = time::Duration::from_secs(3);
  // Fixed keys: the peers learn cookies and tokens only from what the server sends them.
  server::Server srv(std::make_unique<PlayingSocket>(&net), config, rng::EndpointKeys{{1, 2}, {3, 4}});
  const SocketAddr masters[] = {net.master};
  srv.set_master(masters, 3, time::Duration{});

  std::size_t pos = 0;
  std::uint64_t millis = 0;
  std::vector<std::uint64_t> waiting;  // pending ids the engine has not decided on
  while (pos + 2 <= size) {
    const std::uint8_t head = data[pos];
    const std::size_t length = data[pos + 1];
    pos += 2;
    const bool engine_send = (head & 0x40) != 0;
    const std::size_t n = engine_send ? 0 : std::min(length * 5, size - pos);
    const std::uint8_t source = head & 7;
    const SocketAddr from = source == 0 ? net.master
                                        : SocketAddr::v4(10, 0, 0, source, static_cast<std::uint16_t>(5000 + source));
    if (!engine_send) net.inbound.push_back({std::vector<std::uint8_t>(data + pos, data + pos + n), from});
    pos += n;
    millis += (head & 0x08) != 0 ? 1500 : 16;
    const time::Duration now = time::Duration::from_millis(millis);
    srv.update(now);
    for (auto& e : srv.take_events()) {
      if (const auto* r = std::get_if<server::ConnectRequestEvent>(&e)) waiting.push_back(r->pending_id);
    }
    const int decision = (head >> 4) & 3;
    if (decision != 2) {
      for (const std::uint64_t id : waiting) {
        if (decision != 1) {
          (void)srv.accept(id, now);
        } else if (const auto p = srv.take_pending(id)) {
          srv.reject_pending(*p, "CR_DENIED", now);
        }
      }
      waiting.clear();
    }
    const auto& peer = net.peers[from];
    const auto id = peer.token ? srv.conn_for(from, *peer.token) : std::nullopt;
    if (id && engine_send) {
      const std::vector<std::uint8_t> message(length * 130, static_cast<std::uint8_t>(head));
      (void)srv.send(*id, static_cast<conn::Lane>(length % 3), message, now);
    }
    if (id && (head & 0x80) != 0) srv.drop_conn(*id, conn::DisconnectReason::local("kicked"), now);
    srv.flush(now);
    (void)srv.take_events();
    if (srv.connection_count() > config.max_connections || srv.pending_count() > config.max_pending) {
      __builtin_trap();
    }
  }
  return 0;
}
