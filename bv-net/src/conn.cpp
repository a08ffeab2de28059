#include "bv_net/conn.hpp"

#include <algorithm>
#include <cmath>

#include "bv_net/bits.hpp"

namespace bv_net::conn {

namespace {

constexpr std::uint64_t kBudget = packet::kBodyBitBudget;
// Packets received without sending before an acknowledgement is pushed out anyway.
constexpr std::uint32_t kAckPushCount = 15;
constexpr Duration kLossAge = Duration::from_secs(1);
constexpr int kLossSeqDistance = 32;
// Bounds of the resend timer. The floor keeps the tick each end waits before it answers and a
// slow frame from passing for a loss (a loss the acknowledgement bits reveal is resent at once
// anyway); the ceiling is the age at which a packet counts as lost.
constexpr double kMinResendSecs = 0.2;
constexpr double kMaxResendSecs = 1.0;
// The longest an acknowledgement waits at the ends beyond what the round trip measures: the tick
// the peer may wait before it answers and the tick this end may wait before it reads the answer.
constexpr double kAckDelaySecs = 0.064;

std::int16_t seq_diff(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

std::uint64_t unreliable_cost(const std::vector<std::uint8_t>& m) {
  return (m.size() + bits::varint_groups(m.size())) * 8u;
}

}  // namespace

std::string DisconnectReason::text() const {
  switch (kind_) {
    case Kind::Timeout:
      return "timeout";
    case Kind::ConnectTimeout:
      return "connect timeout";
    case Kind::Overflow:
      return "overflow";
    case Kind::Replaced:
      return "replaced";
    default:
      return text_;
  }
}

Connection::Connection(addr::SocketAddr peer, std::uint32_t token, ConnConfig config,
                       Duration now, Duration initial_rtt)
    : sent_(kSentRing),
      token_(token),
      peer_(peer),
      config_(config),
      unordered_seen_(kUnorderedFilter, 0),
      rtt_(initial_rtt.as_secs_f64()),
      rtt_var_(initial_rtt.as_secs_f64() / 2),
      last_recv_(now),
      last_send_(now) {}

// The usual retransmission timer: the round trip plus four times its mean deviation plus the
// ends' acknowledgement delay, so an acknowledgement that is merely late never causes a resend.
// Until the first acknowledgement has measured the link, the round trip is a guess (the server's
// is a constant), and the timer is its ceiling.
Duration Connection::resend_timeout() const {
  if (!rtt_sampled_) return Duration::from_secs_f64(kMaxResendSecs);
  return Duration::from_secs_f64(
      std::clamp(rtt_ + 4.0 * rtt_var_ + kAckDelaySecs, kMinResendSecs, kMaxResendSecs));
}

tl::expected<void, SendError> Connection::send(Lane lane, std::span<const std::uint8_t> bytes,
                                               Duration now) {
  reliable::PushResult r = reliable::PushResult::Queued;
  switch (lane) {
    case Lane::ReliableOrdered:
      r = ordered_tx_.push(bytes, unordered_tx_.queued_bytes());
      break;
    case Lane::ReliableUnordered:
      r = unordered_tx_.push(bytes, now, ordered_tx_.queued_bytes());
      break;
    case Lane::Unreliable: {
      const std::uint64_t cost = (bytes.size() + bits::varint_groups(bytes.size())) * 8u;
      if (cost > kBudget) return tl::unexpected(SendError::TooLarge);
      unreliable_tx_.emplace_back(bytes.begin(), bytes.end());
      return {};
    }
  }
  if (r == reliable::PushResult::TooLarge) return tl::unexpected(SendError::TooLarge);
  if (r == reliable::PushResult::QueueFull) return tl::unexpected(SendError::QueueFull);
  return {};
}

packet::ConnHeader Connection::make_header(std::uint16_t seq) const {
  packet::ConnHeader h;
  h.token = token_;
  h.seq = seq;
  if (latest_recv_) {
    const std::uint16_t ack = *latest_recv_;
    h.ack = ack;
    for (std::uint32_t i = 0; i < 32; ++i) {
      const auto s = static_cast<std::uint16_t>(ack - 1 - i);
      if (received_[s % kRecvWindow] == std::uint32_t{s} + 1) h.ack_bits |= 1u << i;
    }
  }
  return h;
}

void Connection::push_outcome(std::deque<bool>& history, std::uint64_t& lost_count, bool lost) {
  history.push_back(lost);
  if (lost) ++lost_count;
  if (history.size() > kLossHistory) {
    if (history.front()) --lost_count;
    history.pop_front();
  }
}

void Connection::push_loss(bool lost) { push_outcome(loss_history_, loss_count_, lost); }

// The peer's packets more than kLossSeqDistance behind the newest one received are judged as
// the peer judges its own: arrived or lost. Called before the newest one's slot is written.
void Connection::resolve_received(std::uint16_t newest) {
  const auto judged_to = static_cast<std::uint16_t>(newest - kLossSeqDistance - 1);
  if (!recv_resolved_) {
    recv_resolved_ = static_cast<std::uint16_t>(newest - 1);  // nothing before the first counts
    return;
  }
  const int count = seq_diff(judged_to, *recv_resolved_);
  if (count <= 0) return;
  // After a jump longer than the history only losses remain in it; those that would fall out
  // again at once are not walked.
  for (int i = std::max(0, count - static_cast<int>(kLossHistory)); i < count; ++i) {
    const auto seq = static_cast<std::uint16_t>(*recv_resolved_ + 1 + i);
    push_outcome(recv_history_, recv_loss_count_, received_[seq % kRecvWindow] != std::uint32_t{seq} + 1);
  }
  recv_resolved_ = judged_to;
}

void Connection::record_send(std::size_t size, Duration now) {
  ++packets_sent_;
  bytes_sent_ += size;
  send_meter_.record(now, size);
}

std::size_t Connection::flush(Duration now, transport::Datagram& socket) {
  std::size_t sent = 0;
  for (std::uint64_t round = 0; round < config_.packets_per_flush; ++round) {
    unordered_tx_.pop_done(now);
    // The resend timer runs only while the peer is heard: a peer that sends nothing (a slow
    // frame, a stall) acknowledges nothing either, and its next packet tells what arrived.
    const Duration rto = resend_timeout() + now.saturating_sub(last_recv_);
    const bool ack_push = ack_owed_ || recv_since_send_ > kAckPushCount;
    if (unreliable_tx_.empty() && !ordered_tx_.any_due(now, rto) &&
        !unordered_tx_.any_due(now, rto)) {
      if (!ack_push && now.saturating_sub(last_send_) < config_.keepalive) break;
    }

    std::uint64_t budget = kBudget;
    if (!unreliable_tx_.empty()) {
      const std::uint64_t first = unreliable_cost(unreliable_tx_.front());
      budget = std::min(config_.reliable_budget * 8u, first > kBudget ? 0 : kBudget - first);
    }
    packet::DataBody body;
    SentPacket record;
    const std::uint64_t spent_unordered =
        unordered_tx_.collect(now, rto, budget, body.unordered, record.events);
    const std::uint64_t spent_ordered =
        ordered_tx_.collect(now, rto, budget - spent_unordered, body.ordered, record.chunks);
    std::uint64_t room = kBudget - spent_unordered - spent_ordered;
    while (!unreliable_tx_.empty()) {
      const std::uint64_t cost = unreliable_cost(unreliable_tx_.front());
      if (cost > room) break;
      room -= cost;
      body.unreliable.push_back(std::move(unreliable_tx_.front()));
      unreliable_tx_.pop_front();
    }

    const std::uint16_t seq = next_seq_++;
    const packet::ConnHeader header = make_header(seq);
    std::vector<std::uint8_t> datagram;
    if (body.empty() && !ack_push) {
      datagram = packet::Packet(packet::KeepAlive{header}).encode();
      record.rtt_sample = true;
    } else if (body.empty()) {
      // A pure acknowledgement: its own acknowledgement says nothing about the round trip.
      datagram = packet::Packet(packet::Data{header, {0x00}}).encode();
      record.rtt_sample = false;
    } else {
      datagram = packet::Packet(packet::Data{header, body.encode()}).encode();
      record.rtt_sample = true;
    }

    auto& slot = sent_[seq % kSentRing];
    if (slot && !slot->acked && !slot->resolved) {
      push_loss(true);
      ++lost_;
    }
    record.sent_at = now;
    record.seq = seq;
    slot = std::move(record);
    in_flight_.push_back(seq);

    last_send_ = now;
    ack_owed_ = false;
    recv_since_send_ = 0;
    record_send(datagram.size(), now);
    (void)socket.send_to(datagram, peer_);  // a failed send is found lost later
    ++sent;
  }
  // Unreliable messages never wait for a later flush.
  unreliable_dropped_ += unreliable_tx_.size();
  unreliable_tx_.clear();
  return sent;
}

tl::expected<void, std::string> Connection::on_packet(const packet::ConnHeader& header,
                                                      const packet::DataBody* body,
                                                      std::size_t datagram_size, Duration now) {
  ++packets_received_;
  bytes_received_ += datagram_size;
  recv_meter_.record(now, datagram_size);

  const std::uint16_t s = header.seq;
  bool accept = true;
  if (latest_recv_) {
    const std::uint16_t latest = *latest_recv_;
    if (s == latest) {
      accept = false;
    } else if (seq_diff(s, latest) > 0) {
      resolve_received(s);
      latest_recv_ = s;
    } else {
      const auto behind = static_cast<std::uint16_t>(latest - s);
      accept = behind < kRecvWindow && received_[s % kRecvWindow] != std::uint32_t{s} + 1;
    }
  } else {
    resolve_received(s);
    latest_recv_ = s;
  }
  if (!accept) {
    ++duplicates_;
    return {};
  }
  received_[s % kRecvWindow] = std::uint32_t{s} + 1;
  last_recv_ = now;
  ++recv_since_send_;

  const std::uint16_t a = header.ack;
  if (seq_diff(next_seq_, a) > 0) {
    on_ack(a, now, true);
    if (header.ack_bits & 1u) on_ack(static_cast<std::uint16_t>(a - 1), now, false);
    if (header.ack_bits & 2u) on_ack(static_cast<std::uint16_t>(a - 2), now, false);
    for (std::uint32_t i = 2; i < 32; ++i) {
      const auto older = static_cast<std::uint16_t>(a - 1 - i);
      if (header.ack_bits & (1u << i)) {
        on_ack(older, now, false);
      } else {
        on_nack(older);
      }
    }
    if (!peer_ack_ || seq_diff(a, *peer_ack_) > 0) peer_ack_ = a;
  }

  // Pure acknowledgements are never answered, or two idle peers would echo forever.
  if (body == nullptr || !body->empty()) ack_owed_ = true;
  if (body == nullptr) return {};

  std::vector<std::vector<std::uint8_t>> done;
  for (const auto& chunk : body->ordered) {
    auto r = ordered_rx_.receive(chunk, done);
    for (auto& m : done) inbox_.push_back(Message{Lane::ReliableOrdered, std::move(m)});
    done.clear();
    if (!r) return tl::unexpected(r.error());
  }
  for (const auto& event : body->unordered) deliver_unordered(event);
  for (const auto& m : body->unreliable) inbox_.push_back(Message{Lane::Unreliable, m});
  return {};
}

void Connection::deliver_unordered(const packet::WireEvent& event) {
  if (event.bytes.size() > reliable::kMaxUnorderedMessage) return;
  const std::int64_t top = unordered_top_;
  const auto low_top = static_cast<std::uint16_t>(static_cast<std::uint64_t>(top));
  const std::int64_t k = top + seq_diff(event.id, low_top);
  if (k < 0 || k <= top - static_cast<std::int64_t>(kUnorderedFilter)) return;
  auto& seen = unordered_seen_[static_cast<std::size_t>(k) % kUnorderedFilter];
  if (seen == static_cast<std::uint64_t>(k) + 1) return;
  seen = static_cast<std::uint64_t>(k) + 1;
  unordered_top_ = std::max(top, k);
  inbox_.push_back(Message{Lane::ReliableUnordered, event.bytes});
}

void Connection::on_ack(std::uint16_t seq, Duration now, bool sample_allowed) {
  auto& slot = sent_[seq % kSentRing];
  if (!slot || slot->seq != seq || slot->acked) return;
  slot->acked = true;
  for (auto index : slot->chunks) ordered_tx_.ack(index);
  for (auto index : slot->events) unordered_tx_.ack(index);
  unordered_tx_.pop_done(now);
  slot->chunks.clear();
  slot->events.clear();
  if (sample_allowed && slot->rtt_sample) {
    const double sample = now.saturating_sub(slot->sent_at).as_secs_f64();
    if (!rtt_sampled_) {
      rtt_ = sample;
      rtt_var_ = sample / 2;
      rtt_sampled_ = true;
    } else {
      rtt_var_ = 0.75 * rtt_var_ + 0.25 * std::fabs(rtt_ - sample);
      rtt_ = 0.875 * rtt_ + 0.125 * sample;
    }
  }
  if (acked_.size() >= kAckedCap) acked_.pop_front();
  acked_.push_back(seq);
}

void Connection::on_nack(std::uint16_t seq) {
  auto& slot = sent_[seq % kSentRing];
  if (!slot || slot->seq != seq || slot->acked || slot->nacked) return;
  slot->nacked = true;
  for (auto index : slot->chunks) ordered_tx_.resend(index, slot->sent_at);
  for (auto index : slot->events) unordered_tx_.resend(index, slot->sent_at);
}

bool Connection::update(Duration now) {
  while (!in_flight_.empty()) {
    const std::uint16_t seq = in_flight_.front();
    auto& slot = sent_[seq % kSentRing];
    if (!slot || slot->seq != seq || slot->resolved) {
      in_flight_.pop_front();
      continue;
    }
    if (slot->acked) {
      push_loss(false);
      ++delivered_;
      slot->resolved = true;
      in_flight_.pop_front();
      continue;
    }
    // The age counts while the peer is heard: a peer that sends nothing (a slow frame, a stall)
    // acknowledges nothing either, and its next packet tells what arrived.
    const bool too_old = last_recv_.saturating_sub(slot->sent_at) > kLossAge;
    const bool passed = peer_ack_ && seq_diff(*peer_ack_, seq) > kLossSeqDistance;
    if (!too_old && !passed) break;  // later packets are younger
    push_loss(true);
    ++lost_;
    on_nack(seq);
    slot->resolved = true;
    in_flight_.pop_front();
  }
  return now.saturating_sub(last_recv_) > config_.timeout;
}

ConnStats Connection::stats(Duration now) {
  ConnStats s;
  s.rtt = Duration::from_secs_f64(rtt_);
  s.rtt_var = Duration::from_secs_f64(rtt_var_);
  s.recv_bytes_per_sec = recv_meter_.per_second(now);
  s.send_bytes_per_sec = send_meter_.per_second(now);
  s.packets_received = packets_received_;
  s.packets_sent = packets_sent_;
  s.bytes_received = bytes_received_;
  s.bytes_sent = bytes_sent_;
  s.resends = ordered_tx_.resends() + unordered_tx_.resends();
  s.unreliable_dropped = unreliable_dropped_;
  s.unordered_expired = unordered_tx_.expired();
  s.duplicates = duplicates_;
  s.delivered = delivered_;
  s.lost = lost_;
  const std::size_t judged = loss_history_.size() + recv_history_.size();
  s.loss = judged == 0 ? 0.0f
                       : static_cast<float>(loss_count_ + recv_loss_count_) / static_cast<float>(judged);
  return s;
}

std::vector<std::uint16_t> Connection::take_acked() {
  std::vector<std::uint16_t> out(acked_.begin(), acked_.end());
  acked_.clear();
  return out;
}

void Connection::send_disconnect(std::string_view reason, Duration now,
                                 transport::Datagram& socket) {
  for (int i = 0; i < 3; ++i) {
    const std::uint16_t seq = next_seq_++;
    const auto datagram =
        packet::Packet(packet::Disconnect{make_header(seq), std::string(reason)}).encode();
    record_send(datagram.size(), now);
    (void)socket.send_to(datagram, peer_);
  }
}

std::optional<Message> Connection::pop_message() {
  if (inbox_.empty()) return std::nullopt;
  Message m = std::move(inbox_.front());
  inbox_.pop_front();
  return m;
}

}  // namespace bv_net::conn
