// The socket side of finding game servers: LAN queries by broadcast, list-page requests to
// master servers, and the servers found. The browser logic that reads the replies and times the
// resends lives in bv_net::browser; this type only sends and keeps the lists.
// Engine thread only; nothing blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/addr.hpp"
#include "bv_net/lan.hpp"
#include "bv_net/rng.hpp"
#include "bv_net/time.hpp"
#include "bv_net/transport.hpp"

namespace bv_net::lan {

using addr::SocketAddr;
using time::Duration;

inline constexpr std::uint16_t kDefaultGamePort = 28000;
inline constexpr std::size_t kLanPorts = 10;
// A query is remembered this many whole seconds for matching its replies.
inline constexpr std::uint64_t kQueryLifeSecs = 5;
// Caps on what master pages and replies can make a browser hold: a hostile master could list
// 255 pages of 60 addresses and have every browser send queries to all of them.
inline constexpr std::size_t kMaxKnown = 1024;
inline constexpr std::size_t kMaxServers = 1024;

struct LanServer {
  ServerInfo info;
  Duration rtt;
  Duration last_reply;
  SocketAddr addr;
  std::uint16_t protocol = 0;  // protocol number of the reply that carried the description

  // Same build identifier, and protocol 11 within the advertised range (or, without a range,
  // the reply's protocol is 11).
  bool compatible() const;
};

struct MasterEntry {
  SocketAddr addr;
  std::uint64_t nonce = 0;
  std::uint8_t next_page = 0;  // highest page received + 1; 0 while none has arrived
};

class LanBrowser {
 public:
  LanBrowser(std::unique_ptr<transport::Datagram> socket, std::uint64_t rng_state,
             std::vector<std::array<std::uint8_t, 4>> broadcasts, bool loopback);

  // Sends one InfoQuery with a fresh nonce to each address and remembers (nonce, now); queries
  // sent 5 or more whole seconds before now are forgotten first. Send errors are ignored.
  void query(std::span<const SocketAddr> addrs, Duration now);
  // Queries 255.255.255.255, each extra broadcast address and (with loopback) 127.0.0.1 on the
  // ports base..base+9 (28000 when base is 0), never past 65534.
  void query_lan(std::uint16_t base_port, Duration now);
  // Sends a ListRequest for this page to master number `master`; nothing for an unknown index.
  void request_page(std::size_t master, std::uint8_t page);

  std::vector<std::pair<std::uint64_t, Duration>> pending;  // outstanding (nonce, time sent)
  std::vector<LanServer> servers;                           // in the order found
  std::vector<std::array<std::uint8_t, 4>> broadcasts;      // extra IPv4 broadcast addresses
  std::vector<MasterEntry> masters;                         // of the current master query
  std::vector<SocketAddr> known;  // every address master pages delivered in this query
  std::unique_ptr<transport::Datagram> socket;
  rng::Rng rng;
  bool loopback = false;
};

// The LAN query targets, address by address, each with its ports ascending.
std::vector<SocketAddr> lan_targets(std::span<const std::array<std::uint8_t, 4>> broadcasts,
                                    bool loopback, std::uint16_t base_port);

// A socket for server queries, and why broadcast sending could not be enabled on it (none when
// it was). Without broadcast the socket still serves loopback and unicast queries.
struct QuerySocket {
  std::unique_ptr<transport::Datagram> socket;
  std::optional<std::string> broadcast_error;
};

// Enables broadcast sending on a bound transport, keeping a failure's text.
QuerySocket with_broadcast(transport::UdpTransport transport);
// A UDP transport on any address and any port, broadcast enabled when the system allows, or the
// bind error.
[[nodiscard]] tl::expected<QuerySocket, std::string> udp_transport();

// The /24 broadcast address of the interface the system would route to the internet through;
// none on any error or when that interface has no usable IPv4 address. Sends nothing.
std::optional<std::array<std::uint8_t, 4>> guess_subnet_broadcast();
// The /24 broadcast address for a local address: none for IPv6, 0.0.0.0 and 127.x.x.x.
std::optional<std::array<std::uint8_t, 4>> subnet_broadcast_of(const SocketAddr& local);

// 127.x.x.x or ::1.
bool is_loopback(const SocketAddr& a);
// Not a private, loopback, link-local, shared, unspecified or broadcast address.
bool is_public(const SocketAddr& a);
// A private or link-local address, or one in the /24 of one of the broadcast addresses.
bool is_local_subnet(const SocketAddr& a, std::span<const std::array<std::uint8_t, 4>> broadcasts);

}  // namespace bv_net::lan
