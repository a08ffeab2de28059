// One established link between a client and a server.
//
// The connection numbers outgoing packets, acknowledges incoming ones (ack = newest sequence
// received, bit i of ack_bits = ack - 1 - i received), detects loss, estimates the round trip,
// carries three lanes (reliable ordered, reliable unordered, unreliable), keeps the link alive
// when idle and reports a silent peer. It does no I/O of its own: the owner feeds it decoded
// packets with the current time, calls flush with a socket and drains the inbox. One thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/addr.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/reliable.hpp"
#include "bv_net/stats.hpp"
#include "bv_net/time.hpp"
#include "bv_net/transport.hpp"

namespace bv_net::conn {

using time::Duration;

enum class Lane : std::uint8_t { ReliableOrdered = 0, ReliableUnordered = 1, Unreliable = 2 };

struct ConnConfig {
  std::uint64_t reliable_budget = 400;  // reliable payload bytes per packet while unreliable waits
  std::uint64_t packets_per_flush = 4;
  Duration timeout = Duration::from_secs(10);
  Duration keepalive = Duration::from_millis(250);
};

enum class SendError { TooLarge, QueueFull };

// Why a connection or a handshake ended; text() is what a disconnect packet carries.
class DisconnectReason {
 public:
  enum class Kind : std::uint8_t {
    Timeout,
    ConnectTimeout,
    Remote,
    Local,
    Refused,
    Overflow,
    Fixed,
    Replaced,
  };

  static DisconnectReason timeout() { return DisconnectReason(Kind::Timeout, {}); }
  static DisconnectReason connect_timeout() { return DisconnectReason(Kind::ConnectTimeout, {}); }
  static DisconnectReason remote(std::string text) { return {Kind::Remote, std::move(text)}; }
  static DisconnectReason local(std::string text) { return {Kind::Local, std::move(text)}; }
  static DisconnectReason refused(std::string text) { return {Kind::Refused, std::move(text)}; }
  static DisconnectReason overflow() { return DisconnectReason(Kind::Overflow, {}); }
  static DisconnectReason fixed(std::string text) { return {Kind::Fixed, std::move(text)}; }
  static DisconnectReason replaced() { return DisconnectReason(Kind::Replaced, {}); }

  Kind kind() const { return kind_; }
  std::string text() const;
  friend bool operator==(const DisconnectReason&, const DisconnectReason&) = default;

 private:
  DisconnectReason(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

struct SentPacket {
  std::vector<std::uint64_t> chunks;  // absolute indices of ordered chunks carried
  std::vector<std::uint64_t> events;  // absolute indices of unordered messages carried
  Duration sent_at;
  std::uint16_t seq = 0;
  bool acked = false;
  bool nacked = false;
  bool rtt_sample = false;
  bool resolved = false;
};

struct ConnStats {
  Duration rtt;
  Duration rtt_var;
  std::uint64_t recv_bytes_per_sec = 0;
  std::uint64_t send_bytes_per_sec = 0;
  std::uint64_t packets_received = 0;
  std::uint64_t packets_sent = 0;
  std::uint64_t bytes_received = 0;
  std::uint64_t bytes_sent = 0;
  std::uint64_t resends = 0;
  std::uint64_t unreliable_dropped = 0;
  std::uint64_t unordered_expired = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t delivered = 0;
  std::uint64_t lost = 0;
  // Share of the packets lost both ways, the peer's judged by the gaps in what arrived: the
  // same figure at both ends of one link.
  float loss = 0.0f;
};

struct Message {
  Lane lane;
  std::vector<std::uint8_t> bytes;
};

class Connection {
 public:
  static constexpr std::size_t kSentRing = 1024;
  static constexpr std::size_t kRecvWindow = 256;
  static constexpr std::size_t kUnorderedFilter = 1024;
  static constexpr std::size_t kAckedCap = 256;
  // Outcomes of the newest packets each way that the loss figure averages: about a minute of
  // play, so the figure is the link's loss rate and not the luck of the last two seconds.
  static constexpr std::size_t kLossHistory = 2048;

  Connection(addr::SocketAddr peer, std::uint32_t token, ConnConfig config, Duration now,
             Duration initial_rtt);

  [[nodiscard]] tl::expected<void, SendError> send(Lane lane, std::span<const std::uint8_t> bytes,
                                     Duration now);
  // Sends up to packets_per_flush packets; returns how many were sent.
  std::size_t flush(Duration now, transport::Datagram& socket);
  // One received Data (body given) or KeepAlive (no body). An error text means the link is
  // broken; the owner drops it with that text as the reason.
  [[nodiscard]] tl::expected<void, std::string> on_packet(const packet::ConnHeader& header,
                                            const packet::DataBody* body,
                                            std::size_t datagram_size, Duration now);
  // Loss detection; true when nothing arrived for longer than the time-out.
  bool update(Duration now);
  ConnStats stats(Duration now);
  // Own sequence numbers newly acknowledged (at most the newest 256), oldest first.
  std::vector<std::uint16_t> take_acked();
  // Three Disconnect packets with the reason; send errors ignored.
  void send_disconnect(std::string_view reason, Duration now, transport::Datagram& socket);

  // Delivered messages, oldest first.
  std::deque<Message>& inbox() { return inbox_; }
  std::optional<Message> pop_message();

  // Bytes waiting in the two reliable lanes together (at most reliable::kMaxQueuedBytes), and
  // messages waiting in the unordered lane (at most reliable::kMaxUnorderedQueue).
  std::uint64_t queued_bytes() const { return ordered_tx_.queued_bytes() + unordered_tx_.queued_bytes(); }
  std::size_t queued_unordered() const { return unordered_tx_.queued(); }

  const addr::SocketAddr& peer() const { return peer_; }
  std::uint32_t token() const { return token_; }
  ConnConfig& config() { return config_; }
  std::uint16_t next_seq() const { return next_seq_; }
  // The round trip, as the ping both ends report.
  double rtt() const { return rtt_; }
  double rtt_var() const { return rtt_var_; }
  Duration resend_timeout() const;
  bool ack_owed() const { return ack_owed_; }
  Duration last_recv() const { return last_recv_; }
  Duration last_send() const { return last_send_; }

 private:
  packet::ConnHeader make_header(std::uint16_t seq) const;
  void on_ack(std::uint16_t seq, Duration now, bool sample_allowed);
  void on_nack(std::uint16_t seq);
  static void push_outcome(std::deque<bool>& history, std::uint64_t& lost_count, bool lost);
  void push_loss(bool lost);
  void resolve_received(std::uint16_t newest);
  void record_send(std::size_t size, Duration now);
  void deliver_unordered(const packet::WireEvent& event);

  std::vector<std::optional<SentPacket>> sent_;
  std::deque<std::uint16_t> in_flight_;
  std::array<std::uint32_t, kRecvWindow> received_{};
  std::optional<std::uint16_t> latest_recv_;
  std::optional<std::uint16_t> peer_ack_;
  std::uint16_t next_seq_ = 1;
  std::uint32_t token_;
  addr::SocketAddr peer_;
  ConnConfig config_;
  reliable::OrderedSender ordered_tx_;
  reliable::OrderedReceiver ordered_rx_;
  reliable::UnorderedSender unordered_tx_;
  std::vector<std::uint64_t> unordered_seen_;
  std::int64_t unordered_top_ = -1;
  std::deque<std::vector<std::uint8_t>> unreliable_tx_;
  std::deque<Message> inbox_;
  std::deque<std::uint16_t> acked_;
  std::deque<bool> loss_history_;  // own packets, true = lost
  std::uint64_t loss_count_ = 0;
  std::deque<bool> recv_history_;  // the peer's packets, true = never arrived
  std::uint64_t recv_loss_count_ = 0;
  std::optional<std::uint16_t> recv_resolved_;  // newest of the peer's sequence numbers judged
  stats::RateMeter recv_meter_;
  stats::RateMeter send_meter_;
  double rtt_;
  double rtt_var_;
  bool rtt_sampled_ = false;
  Duration last_recv_;
  Duration last_send_;
  std::uint32_t recv_since_send_ = 0;
  bool ack_owed_ = false;

  std::uint64_t packets_received_ = 0;
  std::uint64_t packets_sent_ = 0;
  std::uint64_t bytes_received_ = 0;
  std::uint64_t bytes_sent_ = 0;
  std::uint64_t unreliable_dropped_ = 0;
  std::uint64_t duplicates_ = 0;
  std::uint64_t delivered_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace bv_net::conn
