// The master server: keeps the list of game servers that register by heartbeat, hands it out in
// pages, forwards introductions, and (with the statistics listener) asks every listed server for
// its description. All times are durations since the start of `run`.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_base/flat_map.hpp"
#include "bv_base/intrusive_list.hpp"
#include "bv_net/addr.hpp"
#include "bv_net/lan.hpp"
#include "bv_net/master.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/rate_limit.hpp"
#include "bv_net/rng.hpp"
#include "bv_net/time.hpp"
#include "bv_net/transport.hpp"

namespace bv_master {

using bv_net::addr::SocketAddr;
using bv_net::time::Duration;

inline constexpr const char* kProduct = "OpenBV";
inline constexpr const char* kVersion = "0.4.3";
inline constexpr std::uint16_t kDefaultPort = 28100;
inline constexpr const char* kPasswordVariable = "OPENBV_MASTER_STATS_PASSWORD";

struct MasterConfig {
  std::optional<std::string> stats_user;  // Basic authentication of the statistics page
  Duration status_interval = Duration::from_secs(60);  // zero: no status line
  std::optional<std::uint16_t> stats_port;             // TCP port of the statistics page
  std::optional<SocketAddr> stats_address;  // where the page listens (port unused); none: loopback
  std::uint16_t port = kDefaultPort;                   // UDP port of the master
  std::optional<SocketAddr> public_ip;  // the master's public address (its port is not used)
};

struct Entry {
  // The fields every heartbeat touches come first, so they share the entry's first cache lines.
  Duration last_seen;
  SocketAddr source;  // heartbeats come from here; introductions and queries go here
  std::uint64_t instance_id = 0;
  // The entry's places in the master's orders: by last heartbeat (expiry), by last info query
  // (the next to ask) and by the arrival of its description (expiry), so none of them walks
  // the list. `listed` is its key.
  bv_base::ListLink<Entry> by_seen;
  bv_base::ListLink<Entry> by_query;
  bv_base::ListLink<Entry> by_info;
  SocketAddr listed;
  double intro_tokens = 10.0;
  Duration intro_refill;
  std::uint64_t query_token = 0;
  std::optional<Duration> query_time;
  // The description and when it came; kept apart so a list of entries stays compact.
  std::unique_ptr<std::pair<bv_net::lan::ServerInfo, Duration>> info;
};

struct Counters {
  std::uint64_t heartbeats = 0;
  std::uint64_t challenges = 0;
  std::uint64_t registrations = 0;
  std::uint64_t list_requests = 0;
  std::uint64_t introductions = 0;
  std::uint64_t dropped = 0;
  std::uint64_t malformed = 0;
  std::uint64_t info_queries = 0;
  std::uint64_t info_replies = 0;
};

using ServerMap = bv_base::FlatMap<SocketAddr, Entry>;

class Master {
 public:
  // At most this many datagrams are handled per update; the rest wait for the next pass, so a
  // flood can never keep the loop from its housekeeping.
  static constexpr std::size_t kMaxDatagramsPerUpdate = 4096;
  // Datagrams read (recvmmsg) and answers sent (sendmmsg) per system call.
  static constexpr std::size_t kBatch = 64;
  // At most this many per-source buckets are kept; a new source takes the place of the one
  // idle longest, so a spoofed flood can neither grow the table nor lock new sources out.
  static constexpr std::size_t kMaxBuckets = 65536;
  // The list pages can hand out 255 pages of 60 addresses; the list holds no more than that.
  static constexpr std::size_t kMaxListed = 255 * bv_net::master::kMaxPageAddrs;

  // keys: the cookie key, never sent; token_key: the key of the info-query tokens, which are
  // sent. The two must be drawn independently (`bv_net::rng::draw_endpoint_keys`).
  Master(std::unique_ptr<bv_net::transport::Datagram> transport, std::array<std::uint64_t, 2> keys,
         std::array<std::uint64_t, 2> token_key, std::optional<SocketAddr> public_ip);

  // Reads and answers the waiting datagrams, then does the housekeeping.
  void update(Duration now);
  // The statistics document.
  std::string stats_json(Duration now) const;
  // The listed addresses, sorted: IPv4 before IPv6, then address octets, then port.
  std::vector<SocketAddr> servers() const;
  static std::uint64_t cookie(const std::array<std::uint64_t, 2>& keys, const SocketAddr& source,
                              std::uint64_t epoch);
  // Queues the packet; queued packets leave together (sendmmsg) once a batch is full and at the
  // end of each pass of `update`. Send errors count as lost datagrams.
  void send(const bv_net::master::MasterPacket& packet, const SocketAddr& to);

  // Log lines produced by `update`; the run loop prints and clears them.
  std::vector<std::string> log;

  // Limits (the defaults are the service's; benchmarks raise them). Registrations are limited
  // per IP address, per network (IPv4 /24, IPv6 /64) and per IPv6 site (/48, which holds 65,536
  // /64s), so a few hosts cannot fill the list.
  double ip_rate = 40.0;
  unsigned per_ip_limit = 16;
  unsigned per_prefix_limit = 64;
  unsigned per_site_limit = 128;
  std::size_t max_servers = kMaxListed;
  double introduce_rate = 10.0;
  // True once the statistics listener runs: gates info queries.
  bool stats = false;

  const Counters& counters() const { return counters_; }
  const ServerMap& entries() const { return servers_; }
  const bv_net::transport::Datagram& transport() const { return *transport_; }
  std::size_t bucket_count() const { return buckets_.size(); }

 private:
  using IpKey = bv_net::rate_limit::IpKey;
  using IpCounts = bv_net::rate_limit::IpMap<unsigned>;

  // What a datagram is looked up by, worked out once when its batch arrives: its rate bucket's
  // key and the address its entry is listed under, each with its table's hash.
  struct Source {
    IpKey ip;
    std::uint32_t ip_hash = 0;
    SocketAddr listed;
    std::uint32_t listed_hash = 0;
  };
  Source source_of(const SocketAddr& from) const;

  void handle(std::span<const std::uint8_t> bytes, const SocketAddr& from, const Source& source,
              Duration now, std::uint64_t epoch);
  bool admit(const Source& source, Duration now);
  // Start loading what a datagram will touch, its rate bucket and its entry: first the places
  // of their indexes, then (once those have arrived) the nodes they name.
  void prefetch_places(const Source& source) const;
  void prefetch_nodes(const Source& source) const;
  void on_heartbeat(const bv_net::master::Heartbeat& h, const SocketAddr& from, const Source& source,
                    Duration now, std::uint64_t epoch);
  void on_list_request(const bv_net::master::ListRequest& r, const SocketAddr& from);
  void on_introduce(const bv_net::master::Introduce& r, const SocketAddr& from, Duration now);
  void on_info_reply(const bv_net::packet::InfoReply& r, const SocketAddr& from, const Source& source,
                     Duration now);
  SocketAddr listed_address(const SocketAddr& source) const;
  void housekeeping(Duration now);
  void expire_servers(Duration now);
  void expire_infos(Duration now);
  void send_queries(Duration now);
  void forget(ServerMap::value_type* it);
  void queue_send(std::span<const std::uint8_t> bytes, const SocketAddr& to);
  void flush_sends();

  std::unique_ptr<bv_net::transport::Datagram> transport_;
  ServerMap servers_;  // nodes stay put: the lists link them
  bv_base::IntrusiveList<Entry, &Entry::by_seen> by_seen_;    // least recently heard first
  bv_base::IntrusiveList<Entry, &Entry::by_query> by_query_;  // never or longest ago asked first
  bv_base::IntrusiveList<Entry, &Entry::by_info> by_info_;    // oldest description first
  IpCounts per_ip_;
  IpCounts per_prefix_;
  IpCounts per_site_;
  bv_net::rate_limit::BucketTable buckets_;
  // Receive buffers of one batch, and the answers waiting for the next sendmmsg.
  std::vector<std::uint8_t> receive_space_;
  std::vector<bv_net::transport::RecvSlot> receive_slots_;
  std::vector<Source> sources_;  // of the datagrams in receive_slots_
  std::vector<std::uint8_t> send_space_;
  std::vector<std::pair<std::size_t, SocketAddr>> send_queue_;  // end offset, destination
  std::array<std::uint64_t, 2> cookie_keys_;
  Counters counters_;
  bv_net::rng::WireRng rng_;
  double query_tokens_ = 0;
  Duration query_refill_;
  std::optional<SocketAddr> public_ip_;
  // The sorted listing, rebuilt after the list changed.
  const std::vector<SocketAddr>& sorted() const;
  mutable std::vector<SocketAddr> sorted_;
  mutable bool sorted_dirty_ = true;
};

struct StatsDocument;

// The run loop's work after each `update`: the statistics document at most once per second, the
// log lines and the periodic status line, printed to `out`.
class RunLoop {
 public:
  RunLoop(Master& master, std::shared_ptr<StatsDocument> document, Duration status_interval,
          std::FILE* out)
      : master_(master), document_(std::move(document)), status_interval_(status_interval), out_(out) {}
  void step(Duration now, std::int64_t unix_seconds);

 private:
  Master& master_;
  std::shared_ptr<StatsDocument> document_;
  Duration status_interval_;
  std::FILE* out_;
  std::optional<Duration> last_document_;
  Duration last_status_;
};

// True for addresses that are not publicly routable (private, loopback, link-local, shared,
// unspecified and broadcast IPv4; IPv6 loopback, unspecified, link-local and unique-local).
bool is_private(const SocketAddr& a);

// The UTC time as "YYYY-MM-DD hh:mm:ss UTC" for whole seconds since 1970.
std::string utc_text(std::int64_t unix_seconds);

// Starts the master on the calling thread, its keys drawn from entropy. Returns only on a
// start-up error (a failing random source, an unusable port, a missing password).
[[nodiscard]] tl::expected<void, std::string> run(
    const MasterConfig& config,
    const bv_net::rng::EntropySource& entropy = bv_net::rng::os_entropy);

}  // namespace bv_master
