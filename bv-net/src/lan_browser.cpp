/*
 * Looks for game servers by sending info queries to LAN broadcast addresses or given peers, asks
 * master servers for list pages, and sorts addresses into loopback, local and public. query_lan
 * gets its targets from lan_targets and hands them to query, which stores a new nonce in pending
 * and sends one packet to each target. Info queries and list requests go out through the same
 * socket.
 */
#include "bv_net/lan_browser.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bv_net/master.hpp"
#include "bv_net/packet.hpp"

namespace bv_net::lan {

// The build must match in either case. A protocol_max of 0 means no range was given, and then the
// server's own protocol must be equal to ours.
bool LanServer::compatible() const {
  if (info.build_id != packet::kBuildId) return false;
  if (info.protocol_max != 0) {
    return info.protocol_min <= packet::kProtocol && packet::kProtocol <= info.protocol_max;
  }
  return protocol == packet::kProtocol;
}

LanBrowser::LanBrowser(std::unique_ptr<transport::Datagram> socket_in, std::uint64_t rng_state,
                       std::vector<std::array<std::uint8_t, 4>> broadcasts_in, bool loopback_in)
    : broadcasts(std::move(broadcasts_in)), socket(std::move(socket_in)), rng(rng_state),
      loopback(loopback_in) {}

// One nonce serves all addresses of a call, so pending gains one entry per query. Expired entries
// are removed here, which bounds pending while queries go on. Send results are dropped, so a
// target that fails does not stop the others.
void LanBrowser::query(std::span<const SocketAddr> addrs, Duration now) {
  const std::uint64_t nonce = rng.next_u64();
  std::erase_if(pending, [&](const auto& p) {
    return now.saturating_sub(p.second).secs >= kQueryLifeSecs;
  });
  pending.emplace_back(nonce, now);
  const auto bytes = packet::Packet(packet::InfoQuery{packet::kProtocol, nonce}).encode();
  for (const auto& a : addrs) (void)socket->send_to(bytes, a);
}

std::vector<SocketAddr> lan_targets(std::span<const std::array<std::uint8_t, 4>> broadcasts,
                                    bool loopback, std::uint16_t base_port) {
  std::vector<std::array<std::uint8_t, 4>> hosts{{255, 255, 255, 255}};
  for (const auto& b : broadcasts) {
    if (std::find(hosts.begin(), hosts.end(), b) == hosts.end()) hosts.push_back(b);
  }
  if (loopback) hosts.push_back({127, 0, 0, 1});
  const std::uint32_t first = base_port == 0 ? kDefaultGamePort : base_port;
  // Computed in 32 bits, so adding to a high base port cannot wrap to 0. The end is exclusive: a
  // base_port of 65535 gives no targets.
  const std::uint32_t end = std::min<std::uint32_t>(first + kLanPorts, 65535);
  std::vector<SocketAddr> out;
  for (const auto& h : hosts) {
    for (std::uint32_t port = first; port < end; ++port) {
      out.push_back(SocketAddr::v4(h, static_cast<std::uint16_t>(port)));
    }
  }
  return out;
}

void LanBrowser::query_lan(std::uint16_t base_port, Duration now) {
  const auto targets = lan_targets(broadcasts, loopback, base_port);
  query(targets, now);
}

// An index past the end is ignored. Each page is asked for with the nonce stored in that master's
// entry.
void LanBrowser::request_page(std::size_t master, std::uint8_t page) {
  if (master >= masters.size()) return;
  const MasterEntry& m = masters[master];
  const auto bytes =
      master::MasterPacket(master::ListRequest{master::kVersion, m.nonce, page}).encode();
  (void)socket->send_to(bytes, m.addr);
}

QuerySocket with_broadcast(transport::UdpTransport transport) {
  QuerySocket out;
  // A refused broadcast option is recorded but not fatal: the socket is still returned.
  if (auto on = transport.set_broadcast(true); !on) out.broadcast_error = on.error();
  out.socket = std::make_unique<transport::UdpTransport>(std::move(transport));
  return out;
}

[[nodiscard]] tl::expected<QuerySocket, std::string> udp_transport() {
  auto t = transport::UdpTransport::bind_any(0);
  if (!t) return tl::unexpected(t.error());
  return with_broadcast(std::move(*t));
}

std::optional<std::array<std::uint8_t, 4>> subnet_broadcast_of(const SocketAddr& local) {
  if (!local.is_v4()) return std::nullopt;
  auto ip = local.v4_octets();
  if (ip == std::array<std::uint8_t, 4>{0, 0, 0, 0} || ip[0] == 127) return std::nullopt;
  ip[3] = 255;
  return ip;
}

std::optional<std::array<std::uint8_t, 4>> guess_subnet_broadcast() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // Connecting a UDP socket sends nothing: it only makes the system pick the outgoing interface.
  // 192.0.2.1 is a documentation address, never a real peer.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  to.sin_addr.s_addr = htonl(0xC0000201u);
  std::optional<std::array<std::uint8_t, 4>> out;
  // If connect or getsockname fails, for example with no route, out stays empty and the descriptor
  // is still closed.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
        local.sin_family == AF_INET) {
      std::array<std::uint8_t, 4> ip{};
      // sin_addr is in network byte order, so a plain copy puts the first octet in ip[0].
      std::memcpy(ip.data(), &local.sin_addr, 4);
      out = subnet_broadcast_of(SocketAddr::v4(ip, 0));
    }
  }
  ::close(fd);
  return out;
}

bool is_loopback(const SocketAddr& a) {
  if (a.is_v4()) return a.octets()[0] == 127;
  static constexpr std::array<std::uint8_t, 16> kV6Loopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 1};
  return a.octets() == kV6Loopback;
}

namespace {

// The masks cover ranges: 172.16 to 172.31 for IPv4, fe80::/10 and fc00::/7 for IPv6.
bool is_private_or_link_local(const SocketAddr& a) {
  const auto& ip = a.octets();
  if (a.is_v4()) {
    return ip[0] == 10 || (ip[0] == 172 && (ip[1] & 0xF0) == 16) ||
           (ip[0] == 192 && ip[1] == 168) || (ip[0] == 169 && ip[1] == 254);
  }
  return (ip[0] == 0xFE && (ip[1] & 0xC0) == 0x80) || (ip[0] & 0xFE) == 0xFC;
}

}  // namespace

bool is_public(const SocketAddr& a) {
  if (is_loopback(a) || is_private_or_link_local(a)) return false;
  const auto& ip = a.octets();
  if (a.is_v4()) {
    const auto v4 = a.v4_octets();
    if (ip[0] == 100 && (ip[1] & 0xC0) == 64) return false;
    if (v4 == std::array<std::uint8_t, 4>{0, 0, 0, 0}) return false;
    if (v4 == std::array<std::uint8_t, 4>{255, 255, 255, 255}) return false;
    return true;
  }
  return ip != std::array<std::uint8_t, 16>{};
}

// Private and link-local addresses count as local whatever broadcasts holds. Other IPv4 addresses
// must share the first three octets with one of the broadcasts, and a last octet of 0 or 255 is
// excluded because it is no host in a /24.
bool is_local_subnet(const SocketAddr& a,
                     std::span<const std::array<std::uint8_t, 4>> broadcasts) {
  if (is_private_or_link_local(a)) return true;
  if (!a.is_v4()) return false;
  const auto ip = a.v4_octets();
  return std::any_of(broadcasts.begin(), broadcasts.end(), [&](const auto& b) {
    return b[0] == ip[0] && b[1] == ip[1] && b[2] == ip[2] && ip[3] != 0 && ip[3] != 255;
  });
}

}  // namespace bv_net::lan
