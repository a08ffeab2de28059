// The game server's end of the protocol: one transport and everything that arrives on it —
// admitted connections, handshakes waiting for the engine's decision, used handshake cookies,
// per-source rate limits, master-server registrations and LAN answers. It knows nothing of the
// game: datagrams become ServerEvents, the engine's messages become packets.
//
// Handshake: a request (Hello) is answered with a Challenge whose cookie is a keyed hash of the
// source, the client nonce and a 10-second time slot, so nothing is stored until a Response
// brings a valid cookie back. Only then is a Pending kept for the engine to accept or reject.
// Engine thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/addr.hpp"
#include "bv_net/conn.hpp"
#include "bv_net/master.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/rate_limit.hpp"
#include "bv_net/rng.hpp"
#include "bv_net/time.hpp"
#include "bv_net/transport.hpp"

namespace bv_net::server {

using addr::SocketAddr;
using time::Duration;
using ConnId = std::uint32_t;

struct ServerConfig {
  std::optional<std::vector<std::uint8_t>> info;  // encoded server description for LAN queries
  Duration pending_timeout = Duration::from_secs(5);
  conn::ConnConfig conn;
  std::uint64_t build_id = packet::kBuildId;
  std::uint64_t max_connections = 64;
  std::uint64_t max_pending_per_ip = 4;
  std::uint64_t max_pending = 64;
  // Connect responses with a valid cookie per second (also the burst) from one IP address, from
  // one network (IPv4 /24, IPv6 /64) and from all sources together. Only a source that echoed
  // its cookie counts: connect requests are answered without a budget (one keyed hash, no
  // state), so forged sources cannot spend what real players need.
  std::uint32_t handshake_rate = 10;
  std::uint32_t handshake_prefix_rate = 40;
  std::uint32_t handshake_total_rate = 1000;
  std::uint32_t packet_rate = 64;     // datagrams per second per source
  std::uint32_t max_malformed = 100;  // per connection within one second
  std::uint16_t protocol = packet::kProtocol;
};

struct Pending {
  SocketAddr addr;
  std::uint64_t nonce = 0;
  std::uint64_t cookie = 0;
  Duration arrived;
};

struct CookiePending {};
struct CookieAccepted {
  ConnId conn = 0;
  std::uint32_t token = 0;
};
struct CookieRejected {
  std::string reason;
};
using CookieUse = std::variant<CookiePending, CookieAccepted, CookieRejected>;

struct ConnectedEvent {
  SocketAddr addr;
  ConnId conn = 0;
};
struct DisconnectedEvent {
  conn::DisconnectReason reason;
  SocketAddr addr;
  ConnId conn = 0;
};
struct MessageEvent {
  ConnId conn = 0;
  conn::Lane lane = conn::Lane::ReliableOrdered;
  std::vector<std::uint8_t> bytes;
};
struct ConnectRequestEvent {
  std::vector<std::uint8_t> payload;
  SocketAddr addr;
  std::uint64_t pending_id = 0;
  std::uint64_t cookie = 0;
  std::uint64_t nonce = 0;
  std::uint64_t proof = 0;  // checked by the engine against its password; never logged
};
using ServerEvent =
    std::variant<ConnectedEvent, DisconnectedEvent, MessageEvent, ConnectRequestEvent>;

enum class SendError { NoSuchConnection, TooLarge, QueueFull };

// One registration with a master server.
struct MasterLink {
  SocketAddr master;
  std::optional<SocketAddr> public_addr;
  std::uint64_t introductions = 0;
  bool registered = false;
  std::optional<Duration> last_heartbeat;
  std::optional<Duration> last_confirmation;
  std::uint64_t instance_id = 0;
  std::uint64_t nonce = 0;
  std::uint64_t cookie = 0;
  double punch_tokens = 20.0;
  Duration punch_refill;
};

class Server {
 public:
  // An endpoint whose cookie key and wire generator seed are drawn from entropy; the source's
  // error stops the start ("cannot draw the handshake keys: ...").
  [[nodiscard]] static tl::expected<Server, std::string> create(std::unique_ptr<transport::Datagram> transport,
                                                  ServerConfig config,
                                                  const rng::EntropySource& entropy);
  // An endpoint with the given keys (tests pass fixed ones).
  Server(std::unique_ptr<transport::Datagram> transport, ServerConfig config,
         const rng::EndpointKeys& keys);

  // Receive step and housekeeping: reads waiting datagrams, answers handshakes and LAN queries,
  // feeds connections, times out silent ones, keeps master registrations.
  void update(Duration now);
  // Takes the queued events, oldest first.
  std::vector<ServerEvent> take_events();

  std::optional<ConnId> accept(std::uint64_t pending_id, Duration now);
  // Removes a pending handshake for the engine to reject; none when it expired.
  std::optional<Pending> take_pending(std::uint64_t pending_id);
  void reject_pending(const Pending& pending, std::string_view reason, Duration now);
  [[nodiscard]] tl::expected<void, SendError> send(ConnId id, conn::Lane lane,
                                     std::span<const std::uint8_t> bytes, Duration now);
  void flush(Duration now);
  void drop_conn(ConnId id, conn::DisconnectReason reason, Duration now);
  void set_master(std::span<const SocketAddr> masters, std::uint64_t instance_id, Duration now);
  void send_heartbeat(std::size_t link, bool closing);

  std::optional<ConnId> conn_for(const SocketAddr& source, std::uint32_t token) const;
  void on_conn_packet(ConnId id, const packet::ConnHeader& header, const packet::DataBody* body,
                      std::size_t length, Duration now);
  void malformed_from(ConnId id, Duration now);
  static void send_raw(transport::Datagram& transport, const packet::Packet& packet,
                       const SocketAddr& to);

  ServerConfig& config() { return config_; }
  conn::Connection* connection(ConnId id);
  std::size_t connection_count() const { return conns_.size(); }
  std::size_t pending_count() const { return pending_.size(); }
  std::size_t source_bucket_count() const { return rates_.size(); }
  const std::vector<MasterLink>& master_links() const { return links_; }
  transport::Datagram& transport() { return *transport_; }
  // The id the next admitted connection takes (or the next free one after it); lets tests reach
  // the counter's wrap.
  void set_next_conn_id(ConnId next) { next_conn_ = next; }
  // The cookie a challenge to (source, nonce) carries at now.
  std::uint64_t cookie_at(const SocketAddr& source, std::uint64_t nonce, Duration now) const;

 private:
  using Bucket = rate_limit::Bucket;
  struct MalformedWindow {
    Duration start;
    std::uint32_t count = 0;
  };
  struct CookieRecord {
    Duration expiry;
    CookieUse use;
  };

  std::uint64_t cookie(const SocketAddr& source, std::uint64_t nonce, std::uint64_t epoch) const;
  bool cookie_valid(const SocketAddr& source, std::uint64_t nonce, std::uint64_t cookie,
                    Duration now) const;
  bool admit_handshake(const SocketAddr& from, Duration now);
  std::uint32_t draw_token();
  void handle_datagram(std::span<const std::uint8_t> bytes, const SocketAddr& from, Duration now);
  void handle_master(const master::MasterPacket& packet, std::size_t size, const SocketAddr& from,
                     Duration now);
  void punch(MasterLink& link, const SocketAddr& peer, std::size_t size, Duration now);
  void on_hello(const packet::Hello& hello, const SocketAddr& from, Duration now);
  void on_response(const packet::Response& response, const SocketAddr& from, Duration now);
  void remove_conn(ConnId id);
  void send_packet(const packet::Packet& packet, const SocketAddr& to);
  void heartbeats(Duration now);

  ServerConfig config_;
  std::deque<ServerEvent> events_;
  std::vector<MasterLink> links_;
  std::unique_ptr<transport::Datagram> transport_;
  std::map<ConnId, conn::Connection> conns_;  // ordered: flush and time-outs go by ascending id
  std::unordered_map<SocketAddr, ConnId> by_addr_;
  std::map<std::uint64_t, Pending> pending_;
  std::unordered_map<std::uint64_t, CookieRecord> cookies_;
  // Datagrams per second per source address: bounded, so a flood from forged sources churns
  // through the idlest buckets instead of growing the table.
  rate_limit::SourceBucketTable rates_;
  // When an update last read the transport empty: the time since is what proven peers' buckets
  // may have earned while their datagrams waited unread.
  Duration last_drained_;
  std::unordered_map<ConnId, MalformedWindow> malformed_;
  std::array<std::uint64_t, 2> cookie_key_;
  rng::WireRng rng_;  // nonces and tokens sent on the wire; independent of cookie_key_
  std::uint64_t next_pending_ = 0;
  ConnId next_conn_ = 0;
  rate_limit::BucketTable handshake_ips_;
  rate_limit::BucketTable handshake_prefixes_;
  Bucket handshakes_;
  // Introductions answered per target address and over all master links: a datagram that fakes
  // a master's address can aim the punches at anyone.
  rate_limit::BucketTable punch_targets_;
  Bucket punches_;
};

}  // namespace bv_net::server
