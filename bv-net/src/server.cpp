#include "bv_net/server.hpp"

#include <algorithm>
#include <array>

namespace bv_net::server {

namespace {

constexpr std::uint64_t kCookieSlotSecs = 10;
constexpr Duration kCookieLife = Duration::from_secs(30);
constexpr std::uint64_t kRateForgetSecs = 5;
// Handshake buckets kept per address and per network; beyond this the idlest give way.
constexpr std::size_t kMaxHandshakeBuckets = 16384;
// Datagram buckets kept per source address: far more than the sources a server talks to; a
// source that keeps sending stays at the recent end while forged ones churn.
constexpr std::size_t kMaxSourceBuckets = 16384;
// Datagrams read per update: a flood cannot hold the engine thread in one tick; what is left
// waits in the socket for the next tick (and the socket drops the surplus).
constexpr std::size_t kMaxDatagramsPerUpdate = 1024;
constexpr Duration kRegistrationLapse = Duration::from_secs(70);
constexpr std::uint64_t kHeartbeatRegisteredSecs = 20;
constexpr std::uint64_t kHeartbeatUnregisteredSecs = 2;
constexpr double kPunchRate = 20.0;  // introductions per second per master link, and in all
constexpr std::size_t kPunchCopies = 3;
// Introductions answered per second to one target IP address (also the burst): what the
// introductions of one master link may draw, so a burst of real introductions is answered.
constexpr double kPunchTargetRate = kPunchRate;
constexpr std::size_t kMaxPunchTargets = 4096;

}  // namespace

tl::expected<Server, std::string> Server::create(std::unique_ptr<transport::Datagram> transport,
                                                 ServerConfig config,
                                                 const rng::EntropySource& entropy) {
  auto keys = rng::draw_endpoint_keys(entropy);
  if (!keys) return tl::unexpected(keys.error());
  return Server(std::move(transport), std::move(config), *keys);
}

Server::Server(std::unique_ptr<transport::Datagram> transport, ServerConfig config,
               const rng::EndpointKeys& keys)
    : config_(std::move(config)), transport_(std::move(transport)),
      rates_(kMaxSourceBuckets, kRateForgetSecs), cookie_key_(keys.cookie_key),
      rng_(keys.wire_key),
      handshake_ips_(kMaxHandshakeBuckets, kRateForgetSecs),
      handshake_prefixes_(kMaxHandshakeBuckets, kRateForgetSecs),
      punch_targets_(kMaxPunchTargets, kRateForgetSecs) {
  handshakes_.tokens = config_.handshake_total_rate;
  punches_.tokens = kPunchRate;
}

std::vector<ServerEvent> Server::take_events() {
  std::vector<ServerEvent> out(std::make_move_iterator(events_.begin()),
                               std::make_move_iterator(events_.end()));
  events_.clear();
  return out;
}

// --- cookies, buckets, tokens ---

std::uint64_t Server::cookie(const SocketAddr& source, std::uint64_t nonce,
                             std::uint64_t epoch) const {
  std::array<std::uint8_t, 34> msg{};
  const auto ip = source.ip16();
  std::copy(ip.begin(), ip.end(), msg.begin());
  msg[16] = static_cast<std::uint8_t>(source.port());
  msg[17] = static_cast<std::uint8_t>(source.port() >> 8);
  for (int i = 0; i < 8; ++i) {
    msg[static_cast<std::size_t>(18 + i)] = static_cast<std::uint8_t>(nonce >> (8 * i));
    msg[static_cast<std::size_t>(26 + i)] = static_cast<std::uint8_t>(epoch >> (8 * i));
  }
  return rng::siphash24(cookie_key_[0], cookie_key_[1], msg);
}

std::uint64_t Server::cookie_at(const SocketAddr& source, std::uint64_t nonce, Duration now) const {
  return cookie(source, nonce, now.secs / kCookieSlotSecs);
}

bool Server::cookie_valid(const SocketAddr& source, std::uint64_t nonce, std::uint64_t value,
                          Duration now) const {
  const std::uint64_t epoch = now.secs / kCookieSlotSecs;
  if (value == cookie(source, nonce, epoch)) return true;
  return now.secs >= kCookieSlotSecs && value == cookie(source, nonce, epoch - 1);
}

bool Server::admit_handshake(const SocketAddr& from, Duration now) {
  const double ip_rate = config_.handshake_rate;
  const double prefix_rate = config_.handshake_prefix_rate;
  return handshake_ips_.take(rate_limit::ip_key(from), ip_rate, ip_rate, now) &&
         handshake_prefixes_.take(rate_limit::prefix_key(from), prefix_rate, prefix_rate, now) &&
         handshakes_.take(config_.handshake_total_rate, config_.handshake_total_rate, now);
}

std::uint32_t Server::draw_token() {
  for (;;) {
    const auto token = static_cast<std::uint32_t>(rng_.next_u64() >> 32);
    if (token != 0) return token;
  }
}

void Server::send_raw(transport::Datagram& transport, const packet::Packet& packet,
                      const SocketAddr& to) {
  (void)transport.send_to(packet.encode(), to);
}

void Server::send_packet(const packet::Packet& packet, const SocketAddr& to) {
  send_raw(*transport_, packet, to);
}

// --- receive step ---

void Server::update(Duration now) {
  std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
  const auto rate = static_cast<double>(config_.packet_rate);
  // A server that stalled finds all its peers sent meanwhile waiting at once. A proven peer's
  // bucket may then hold what it earned over the time the socket went unread (up to the link's
  // time-out), so its datagrams, its goodbye among them, are judged as if read when they came.
  // Sources without a connection keep the one-second bucket: a forged flood gains nothing.
  const double unread = std::min(now.saturating_sub(last_drained_).as_secs_f64(),
                                 config_.conn.timeout.as_secs_f64());
  const double peer_capacity = rate * std::max(1.0, unread);
  bool drained = false;
  for (std::size_t n = 0; n < kMaxDatagramsPerUpdate; ++n) {
    auto got = transport_->recv_from(buf);
    if (!got) {
      drained = true;
      break;
    }
    const bool proven = peer_capacity > rate && by_addr_.contains(got->from);
    if (!rates_.take(got->from, rate, proven ? peer_capacity : rate, now)) continue;
    handle_datagram(std::span(buf.data(), got->size), got->from, now);
  }
  // A backlog longer than one update's share keeps its credit until it has been read.
  if (drained) last_drained_ = now;

  rates_.expire(now);
  handshake_ips_.expire(now);
  handshake_prefixes_.expire(now);
  punch_targets_.expire(now);
  std::erase_if(malformed_, [&](const auto& e) { return !conns_.contains(e.first); });

  std::vector<ConnId> timed_out;
  for (auto& [id, c] : conns_) {
    if (c.update(now)) timed_out.push_back(id);
  }
  for (ConnId id : timed_out) {  // ascending: conns_ is ordered
    auto it = conns_.find(id);
    const SocketAddr addr = it->second.peer();
    it->second.send_disconnect("timeout", now, *transport_);
    conns_.erase(it);
    by_addr_.erase(addr);
    events_.push_back(DisconnectedEvent{conn::DisconnectReason::timeout(), addr, id});
  }

  heartbeats(now);

  std::erase_if(pending_, [&](const auto& e) {
    return now.saturating_sub(e.second.arrived) > config_.pending_timeout;
  });
  std::erase_if(cookies_, [&](const auto& e) { return e.second.expiry <= now; });
}

void Server::handle_datagram(std::span<const std::uint8_t> bytes, const SocketAddr& from,
                             Duration now) {
  if (master::is_master_packet(bytes)) {
    auto m = master::MasterPacket::decode(bytes);
    if (m) handle_master(*m, bytes.size(), from, now);
    return;
  }
  auto decoded = packet::Packet::decode(bytes);
  if (!decoded) {
    if (auto it = by_addr_.find(from); it != by_addr_.end()) malformed_from(it->second, now);
    return;
  }
  const packet::Packet& p = *decoded;
  if (const auto* hello = p.get<packet::Hello>()) {
    on_hello(*hello, from, now);
  } else if (const auto* response = p.get<packet::Response>()) {
    on_response(*response, from, now);
  } else if (const auto* data = p.get<packet::Data>()) {
    auto id = conn_for(from, data->header.token);
    if (!id) return;
    auto body = packet::DataBody::decode(data->body);
    if (!body) {
      malformed_from(*id, now);
      return;
    }
    on_conn_packet(*id, data->header, &*body, bytes.size(), now);
  } else if (const auto* keepalive = p.get<packet::KeepAlive>()) {
    if (auto id = conn_for(from, keepalive->header.token)) {
      on_conn_packet(*id, keepalive->header, nullptr, bytes.size(), now);
    }
  } else if (const auto* disconnect = p.get<packet::Disconnect>()) {
    if (auto id = conn_for(from, disconnect->header.token)) {
      remove_conn(*id);
      events_.push_back(
          DisconnectedEvent{conn::DisconnectReason::remote(disconnect->reason), from, *id});
    }
  } else if (const auto* query = p.get<packet::InfoQuery>()) {
    // The query is padded to 384 bytes and the reply is at most 384: no amplification.
    if (config_.info) {
      const auto& info = *config_.info;
      const std::size_t n = std::min(info.size(), packet::kMaxInfoPayload);
      send_packet(packet::InfoReply{config_.protocol, query->nonce,
                                    std::vector<std::uint8_t>(info.begin(), info.begin() +
                                                                  static_cast<std::ptrdiff_t>(n))},
                  from);
    }
  }
  // Challenge, Accept, Reject and InfoReply are only ever sent by a server: dropped.
}

// A connect request is answered statelessly and without a budget: the source is not proven (it
// may be forged), the answer is one keyed hash, stores nothing and is smaller than the padded
// request. Budgets that a forged flood could spend would shut real players out.
void Server::on_hello(const packet::Hello& hello, const SocketAddr& from, Duration now) {
  if (hello.protocol != config_.protocol || hello.build != config_.build_id) {
    send_packet(packet::Reject{hello.nonce, "CR_WRONGVERSION"}, from);
    return;
  }
  send_packet(packet::Challenge{hello.nonce, cookie_at(from, hello.nonce, now)}, from);
}

void Server::on_response(const packet::Response& r, const SocketAddr& from, Duration now) {
  if (!cookie_valid(from, r.nonce, r.cookie, now)) return;
  if (auto it = cookies_.find(r.cookie); it != cookies_.end()) {
    // A repeated response gets the answer already given, never a second connection.
    if (const auto* accepted = std::get_if<CookieAccepted>(&it->second.use)) {
      auto conn = by_addr_.find(from);
      if (conn != by_addr_.end() && conn->second == accepted->conn) {
        send_packet(packet::Accept{r.nonce, accepted->token}, from);
      }
    } else if (const auto* rejected = std::get_if<CookieRejected>(&it->second.use)) {
      send_packet(packet::Reject{r.nonce, rejected->reason}, from);
    }
    return;
  }
  // The cookie proves the source receives at its address: only now does it count against the
  // limits per address, per network and over all sources.
  if (!admit_handshake(from, now)) return;
  if (r.protocol != config_.protocol || r.build != config_.build_id) {
    send_packet(packet::Reject{r.nonce, "CR_WRONGVERSION"}, from);
    return;
  }
  if (conns_.size() >= config_.max_connections) {
    reject_pending(Pending{from, r.nonce, r.cookie, now}, "CR_SERVERFULL", now);
    return;
  }
  const auto same_ip = static_cast<std::uint64_t>(std::count_if(
      pending_.begin(), pending_.end(), [&](const auto& e) { return e.second.addr.same_ip(from); }));
  if (same_ip >= config_.max_pending_per_ip || pending_.size() >= config_.max_pending) return;
  const std::uint64_t id = next_pending_++;
  pending_[id] = Pending{from, r.nonce, r.cookie, now};
  cookies_[r.cookie] = CookieRecord{now + kCookieLife, CookiePending{}};
  events_.push_back(ConnectRequestEvent{r.payload, from, id, r.cookie, r.nonce, r.proof});
}

std::optional<ConnId> Server::conn_for(const SocketAddr& source, std::uint32_t token) const {
  auto it = by_addr_.find(source);
  if (it == by_addr_.end()) return std::nullopt;
  auto c = conns_.find(it->second);
  if (c == conns_.end() || c->second.token() != token) return std::nullopt;
  return it->second;
}

void Server::on_conn_packet(ConnId id, const packet::ConnHeader& header,
                            const packet::DataBody* body, std::size_t length, Duration now) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  auto r = it->second.on_packet(header, body, length, now);
  if (!r) {
    drop_conn(id, conn::DisconnectReason::fixed(r.error()), now);
    return;
  }
  while (auto m = it->second.pop_message()) {
    events_.push_back(MessageEvent{id, m->lane, std::move(m->bytes)});
  }
}

void Server::malformed_from(ConnId id, Duration now) {
  auto& w = malformed_.try_emplace(id, MalformedWindow{now, 0}).first->second;
  if (now.saturating_sub(w.start) >= Duration::from_secs(1)) w = MalformedWindow{now, 0};
  ++w.count;
  if (w.count > config_.max_malformed) {
    malformed_.erase(id);
    drop_conn(id, conn::DisconnectReason::fixed("too many malformed packets"), now);
  }
}

// --- engine operations ---

std::optional<ConnId> Server::accept(std::uint64_t pending_id, Duration now) {
  auto p = take_pending(pending_id);
  if (!p) return std::nullopt;
  if (conns_.size() >= config_.max_connections) {
    reject_pending(*p, "CR_SERVERFULL", now);
    return std::nullopt;
  }
  if (auto old = by_addr_.find(p->addr); old != by_addr_.end()) {
    drop_conn(old->second, conn::DisconnectReason::replaced(), now);
  }
  const std::uint32_t token = draw_token();
  // After the counter wraps, ids still held by live connections are skipped: replacing one
  // would end a player's connection without a Disconnected event. The connection limit keeps
  // far fewer than 2^32 ids in use, so a free one is always found.
  while (conns_.contains(next_conn_)) ++next_conn_;
  const ConnId id = next_conn_++;
  conns_.emplace(id, conn::Connection(p->addr, token, config_.conn, now,
                                      Duration::from_millis(100)));
  by_addr_[p->addr] = id;
  cookies_[p->cookie] = CookieRecord{now + kCookieLife, CookieAccepted{id, token}};
  send_packet(packet::Accept{p->nonce, token}, p->addr);
  events_.push_back(ConnectedEvent{p->addr, id});
  return id;
}

std::optional<Pending> Server::take_pending(std::uint64_t pending_id) {
  auto it = pending_.find(pending_id);
  if (it == pending_.end()) return std::nullopt;
  Pending p = it->second;
  pending_.erase(it);
  return p;
}

void Server::reject_pending(const Pending& pending, std::string_view reason, Duration now) {
  cookies_[pending.cookie] = CookieRecord{now + kCookieLife, CookieRejected{std::string(reason)}};
  send_packet(packet::Reject{pending.nonce, std::string(reason)}, pending.addr);
}

tl::expected<void, SendError> Server::send(ConnId id, conn::Lane lane,
                                           std::span<const std::uint8_t> bytes, Duration now) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return tl::unexpected(SendError::NoSuchConnection);
  auto r = it->second.send(lane, bytes, now);
  if (r) return {};
  if (r.error() == conn::SendError::QueueFull) {
    drop_conn(id, conn::DisconnectReason::overflow(), now);
    return tl::unexpected(SendError::QueueFull);
  }
  return tl::unexpected(SendError::TooLarge);
}

void Server::flush(Duration now) {
  for (auto& [id, c] : conns_) c.flush(now, *transport_);  // ascending ids
}

void Server::remove_conn(ConnId id) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  by_addr_.erase(it->second.peer());
  conns_.erase(it);
}

void Server::drop_conn(ConnId id, conn::DisconnectReason reason, Duration now) {
  auto it = conns_.find(id);
  if (it == conns_.end()) return;
  const SocketAddr addr = it->second.peer();
  it->second.send_disconnect(reason.text(), now, *transport_);
  remove_conn(id);
  events_.push_back(DisconnectedEvent{std::move(reason), addr, id});
}

// --- master links ---

void Server::set_master(std::span<const SocketAddr> masters, std::uint64_t instance_id,
                        Duration now) {
  for (std::size_t i = links_.size(); i-- > 0;) {
    if (std::find(masters.begin(), masters.end(), links_[i].master) != masters.end()) continue;
    if (links_[i].registered) send_heartbeat(i, true);
    links_.erase(links_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (const auto& m : masters) {
    auto it = std::find_if(links_.begin(), links_.end(),
                           [&](const MasterLink& l) { return l.master == m; });
    if (it != links_.end()) {
      it->instance_id = instance_id;
      continue;
    }
    MasterLink link;
    link.master = m;
    link.instance_id = instance_id;
    link.nonce = rng_.next_u64();
    link.punch_refill = now;
    links_.push_back(link);
  }
}

void Server::send_heartbeat(std::size_t link, bool closing) {
  const MasterLink& l = links_.at(link);
  const auto bytes = master::MasterPacket(
                         master::Heartbeat{master::kVersion, l.nonce, l.cookie, l.instance_id, closing})
                         .encode();
  (void)transport_->send_to(bytes, l.master);
}

void Server::handle_master(const master::MasterPacket& packet, std::size_t size,
                           const SocketAddr& from, Duration now) {
  auto it = std::find_if(links_.begin(), links_.end(),
                         [&](const MasterLink& l) { return l.master == from; });
  if (it == links_.end()) return;
  MasterLink& link = *it;
  if (const auto* c = packet.get<master::Challenge>()) {
    if (c->nonce != link.nonce) return;
    link.cookie = c->cookie;
    link.last_heartbeat = now;
    send_heartbeat(static_cast<std::size_t>(it - links_.begin()), false);
  } else if (const auto* r = packet.get<master::Registered>()) {
    if (r->nonce != link.nonce) return;
    link.registered = true;
    link.public_addr = r->listed;
    link.last_confirmation = now;
  } else if (const auto* intro = packet.get<master::IntroduceTo>()) {
    punch(link, intro->peer, size, now);
  }
}

// The source of an introduction cannot be checked: it may be anyone using the master's address
// to aim punches at a victim. So an introduction draws one punch per punch's size it carries,
// at least one (13 bytes for the 12 of the smallest unpadded one) and at most three (padded), and
// the punches one target and all targets together receive are limited per second.
namespace {
std::size_t punch_copies(std::size_t introduction_size) {
  return std::clamp<std::size_t>(introduction_size / master::kPunchSize, 1, kPunchCopies);
}
}  // namespace

void Server::punch(MasterLink& link, const SocketAddr& peer, std::size_t size, Duration now) {
  const std::size_t copies = punch_copies(size);
  // The target's bucket first: a flood aimed at one address leaves the others' budget alone.
  if (!punch_targets_.take(rate_limit::ip_key(peer), kPunchTargetRate, kPunchTargetRate, now)) return;
  const double elapsed = now.saturating_sub(link.punch_refill).as_secs_f64();
  link.punch_tokens = std::min(link.punch_tokens + elapsed * kPunchRate, kPunchRate);
  link.punch_refill = now;
  if (link.punch_tokens < 1.0) return;
  if (!punches_.take(kPunchRate, kPunchRate, now)) return;
  link.punch_tokens -= 1.0;
  ++link.introductions;
  const auto bytes = master::MasterPacket(master::Punch{rng_.next_u64()}).encode();
  for (std::size_t i = 0; i < copies; ++i) (void)transport_->send_to(bytes, peer);
}

void Server::heartbeats(Duration now) {
  for (std::size_t i = 0; i < links_.size(); ++i) {
    MasterLink& l = links_[i];
    if (l.registered && l.last_confirmation &&
        now.saturating_sub(*l.last_confirmation) > kRegistrationLapse) {
      l.registered = false;
      l.cookie = 0;
    }
    const std::uint64_t interval =
        l.registered ? kHeartbeatRegisteredSecs : kHeartbeatUnregisteredSecs;
    if (!l.last_heartbeat || now.saturating_sub(*l.last_heartbeat).secs >= interval) {
      l.last_heartbeat = now;
      send_heartbeat(i, false);
    }
  }
}

conn::Connection* Server::connection(ConnId id) {
  auto it = conns_.find(id);
  return it == conns_.end() ? nullptr : &it->second;
}

}  // namespace bv_net::server
