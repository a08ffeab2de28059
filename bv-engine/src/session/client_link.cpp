/*
 * Runs the client's end of a connection, from the typed address through the handshake to play and
 * closing. connect resolves the address and join opens the socket; after that receive reads
 * packets and turns events into effects for the caller, and flush sends input and queued data.
 * client holds the transport and protocol state, and side the session state that goes with it.
 * During long blocking work, lend hands the client to a keeper thread until reclaim takes it back;
 * client is empty in between, so receive, flush and send leave the link alone.
 */
#include "bv_engine/session/client_link.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "bv_base/legacy.hpp"
#include "bv_base/text.hpp"
#include "bv_net/auth.hpp"
#include "bv_net/lan_browser.hpp"
#include "bv_net/master.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/rng.hpp"
#include "bv_shell/banlist.hpp"

namespace bv_engine::session {

namespace {

using bv_net::client::HandshakeState;
using bv_net::conn::DisconnectReason;
using Kind = client::ClientCb::Kind;

// Used by lag_icon when the given threshold is not a positive number.
constexpr std::uint32_t kDefaultLagMs = 400;

CallbackEffect callback(std::uint32_t id, Kind kind, std::string text = {}) {
  client::ClientCb cb;
  cb.kind = kind;
  cb.text = std::move(text);
  return CallbackEffect{id, std::move(cb)};
}

std::uint64_t fresh_seed() {
  std::uint64_t state = bv_net::rng::Rng::from_entropy().next_u64();
  return bv_net::rng::splitmix64_next(state);
}

// The connection event a link end maps to; none for a local close.
std::optional<CallbackEffect> ended_event(std::uint32_t id, const DisconnectReason& reason) {
  using RK = DisconnectReason::Kind;
  // A refusal and a remote close pass on the peer's text, and timeouts have callbacks of their
  // own. Only the wrong-version refusal is renamed on the way.
  switch (reason.kind()) {
    case RK::Timeout:
      return callback(id, Kind::TimedOut);
    case RK::ConnectTimeout:
      return callback(id, Kind::ConnectTimedOut);
    case RK::Remote:
      return callback(id, Kind::Dropped, reason.text());
    case RK::Local:
      return std::nullopt;
    case RK::Refused: {
      std::string text = reason.text();
      if (text == "CR_WRONGVERSION") text = "CR_INVALID_PROTOCOL_VERSION";
      return callback(id, Kind::Rejected, std::move(text));
    }
    case RK::Overflow:
    case RK::Replaced:
    case RK::Fixed:
      return callback(id, Kind::Failed, reason.text());
  }
  return std::nullopt;
}

// A literal address ("IP:" prefix, port and white space as the user may type them) without
// asking any resolver.
std::optional<SocketAddr> literal_address(std::string_view text) {
  return parse_address_port(text, kDefaultGamePort, [](const std::string&, std::uint16_t) {
    return std::vector<SocketAddr>{};
  });
}

}  // namespace

std::string server_text(const SocketAddr& addr) {
  const SocketAddr plain = addr.v4_from_mapped().value_or(addr);
  return fmt::format("IP:{}:{}", bv_shell::banlist::ip_of(plain.to_string()), plain.port());
}

// Returns true when a handshake or a lookup has started; each false comes with a callback in out
// that says why. An existing connection stays up during a lookup, since only join takes it down.
bool ClientHalf::connect(ConnectRequest request, ClientOptions options, Duration now, ClientEffects& out) {
  pending_.reset();  // a newer request replaces one still being looked up
  if (const auto server = literal_address(request.address); server && !bv_net::lan::is_public(*server)) {
    return join(std::move(request), options, *server, {}, now, out);
  }
  // A host name, or a public server whose master introducers are wanted: look both up on a thread.
  auto lookup = std::make_shared<Lookup>();
  try {
    // The thread captures copies and never this, so it may outlive the client half. The address in
    // particular must be copied, because request is moved into pending_ below. If the join is
    // replaced or cancelled, the thread finishes into a Lookup that nobody reads.
    std::thread([lookup, text = request.address, masters = options.master_server, resolve = options.resolve] {
      auto server = parse_address_port(text, kDefaultGamePort, resolve);
      std::vector<SocketAddr> introducers;
      if (server && bv_net::lan::is_public(*server)) introducers = parse_master_list(masters, resolve);
      const std::lock_guard lock(lookup->mutex);
      lookup->server = server;
      lookup->masters = std::move(introducers);
      lookup->done = true;
    }).detach();
  } catch (const std::system_error& e) {
    out.push_back(LogEffect{1, fmt::format("connect: failed to spawn thread: {}", e.what())});
    out.push_back(callback(request.id, Kind::ConnectTimedOut));
    return false;
  }
  pending_ = PendingJoin{std::move(request), std::move(options), std::move(lookup)};
  return true;
}

// Takes down the old connection first, so a failure further on leaves no connection rather than
// the previous one. client and side are set only at the end, once the first handshake packet has
// been sent.
bool ClientHalf::join(ConnectRequest request, const ClientOptions& options, const SocketAddr& server,
                      std::vector<SocketAddr> masters, Duration now, ClientEffects& out) {
  if (side) {
    if (client && client->state != HandshakeState::Idle) {
      client->close(DisconnectReason::local("reconnect"), true, now);
    }
    client.reset();
    // Emitted while side still holds the old id, because the reset below destroys it.
    out.push_back(ForgetEffect{side->id});
    side.reset();
  }
  // The caller may supply its own transport; otherwise a UDP socket on a port chosen by the system
  // is used.
  auto socket = options.open ? options.open() : [] {
    auto t = bv_net::transport::UdpTransport::bind_any(0);
    if (!t) return tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string>(tl::unexpect, t.error());
    return tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string>(
        std::make_unique<bv_net::transport::UdpTransport>(std::move(*t)));
  }();
  if (!socket) {
    out.push_back(LogEffect{1, fmt::format("connect: no socket: {}", socket.error())});
    out.push_back(callback(request.id, Kind::ConnectTimedOut));
    return false;
  }
  auto [link, handle] = bv_net::simlink::SimLink::create(std::move(*socket), fresh_seed());
  // The link moves into the client below, so this handle is what keep_alive and flush use to give
  // the simulated link its time.
  sim = handle;

  bv_net::client::ClientConfig config;
  config.build_id = options.build_id;
  // The join timeout holds until mission_loaded switches to the play timeout.
  config.conn.timeout = kJoinTimeout;
  auto next = std::make_unique<bv_net::client::Client>(std::move(link), config);
  next->password_key = bv_net::auth::secret(request.password);
  next->masters = std::move(masters);

  const auto args = bv_netgame::proto::ConnectArgs{std::move(request.args)}.encode();
  // Checked before anything is sent, so arguments that are too long are rejected locally and the
  // server never hears of them.
  if (args.size() > kMaxConnectArgs) {
    out.push_back(callback(request.id, Kind::Rejected, "CR_INVALID_CONNECT_PACKET"));
    return false;
  }
  next->payload = args;
  next->server = server;
  next->state = HandshakeState::Requesting;
  next->handshake_started = now;
  // Starts the pause count from now, so the first step does not see a long gap.
  next->last_step = now;
  next->send_handshake(now);
  out.push_back(LogEffect{0, fmt::format("Connecting to {}", server.to_string())});

  client = std::move(next);
  side.emplace();
  side->host = server;
  side->id = request.id;
  return true;
}

void ClientHalf::receive(Duration now, const std::function<Duration()>& clock, ClientEffects& out) {
  if (pending_) {
    // The outer optional tells whether the lookup has finished, the inner one whether it found an
    // address.
    std::optional<std::optional<SocketAddr>> found;
    std::vector<SocketAddr> masters;
    {
      const std::lock_guard lock(pending_->lookup->mutex);
      if (pending_->lookup->done) {
        found = pending_->lookup->server;
        masters = std::move(pending_->lookup->masters);
      }
    }
    if (found) {
      // Moved out and cleared before join, so the request is used once, whether the join works or
      // not.
      PendingJoin p = std::move(*pending_);
      pending_.reset();
      if (*found) {
        join(std::move(p.request), p.options, **found, std::move(masters), now, out);
      } else {
        out.push_back(LogEffect{1, fmt::format("connect: bad address {}", bv_base::text::quoted(p.request.address))});
        out.push_back(callback(p.request.id, Kind::ConnectTimedOut));
      }
    }
  }
  if (!client) return;
  // A client created by the join above is stepped in this same call.
  step_endpoint(*client, buffer_, undecodable, now);
  handle_events(clock, out);
}

// Keeps the link going without handling its events; they stay queued in the client until the next
// receive.
void ClientHalf::keep_alive(Duration now) {
  if (sim) sim->set_now(now);
  if (client) keep_link_alive(*client, buffer_, undecodable, now);
}

// Does nothing without a live client or when one is lent already. The pump captures this, so the
// object must stay in place until reclaim.
void ClientHalf::lend(LinkKeeper& keeper, LinkKeeper::Clock clock) {
  if (!client || !side || lent_) return;
  lent_ = std::move(client);
  lent_buffer_.resize(bv_net::packet::kMaxDatagram + 1);
  lent_undecodable_ = 0;
  // Only the keeper thread touches the lent client, its buffer and its count until `reclaim`.
  auto pump = [this, link = lent_.get(), link_sim = sim](Duration now) {
    if (link_sim) link_sim->set_now(now);
    keep_link_alive(*link, lent_buffer_, lent_undecodable_, now);
  };
  // If the keeper does not take the pump, the client comes straight back and the link goes on as
  // before.
  if (!keeper.hold(std::move(pump), std::move(clock))) client = std::move(lent_);
}

void ClientHalf::reclaim(LinkKeeper& keeper, Duration now) {
  // The keeper has to let go first, because everything below touches state that its thread was
  // using.
  keeper.release();
  undecodable += std::exchange(lent_undecodable_, 0);
  auto back = std::move(lent_);
  if (!back) return;
  // The session may have changed meanwhile: a new join has put another client in place, or side is
  // gone. The returned link then belongs to no session and is closed instead of restored.
  if (client || !side) {
    if (back->state != HandshakeState::Idle) back->close(DisconnectReason::local("disconnect"), true, now);
    return;
  }
  client = std::move(back);
}

void keep_link_alive(bv_net::client::Client& client, std::vector<std::uint8_t>& buffer, std::uint64_t& undecodable,
                     Duration now) {
  step_endpoint(client, buffer, undecodable, now);
  // Checked after the step, which may have ended the connection.
  if (client.connection) client.connection->flush(now, *client.transport);
}

// Advances one client by a step: it accounts for pauses, reads all waiting packets, then checks
// timeouts and resends. Reading comes first so that an answer already in the socket counts before
// the handshake is given up. The handshake goes from Requesting over a Challenge to Responding,
// and over an Accept to Connected.
void step_endpoint(bv_net::client::Client& cl, std::vector<std::uint8_t>& buffer, std::uint64_t& undecodable,
                   Duration now) {
  using namespace bv_net::packet;
  if (cl.state == HandshakeState::Requesting || cl.state == HandshakeState::Responding) {
    // Time in which the client was not stepped is mostly not charged to the handshake. If the
    // counted pause were 1 s, a gap of 5 s would add 4 s to handshake_paused.
    const Duration pause = now.saturating_sub(cl.last_step);
    if (pause > kHandshakePauseCounted) {
      cl.handshake_paused = cl.handshake_paused + pause.saturating_sub(kHandshakePauseCounted);
    }
  }
  cl.last_step = now;
  while (auto got = cl.transport->recv_from(buffer)) {
    const std::span<const std::uint8_t> bytes(buffer.data(), got->size);
    // Skipped before decoding, so master packets do not raise the undecodable count.
    if (bv_net::master::is_master_packet(bytes)) continue;
    auto p = Packet::decode(bytes);
    if (!p) {
      ++undecodable;
      continue;
    }
    // Handled ahead of the server check below, because a reply is matched by its nonce and not by
    // its sender. Erasing the query means a repeated reply gives no second event.
    if (const auto* info = p->get<InfoReply>()) {
      const auto it = std::find_if(cl.queries.begin(), cl.queries.end(),
                                   [&](const auto& q) { return q.first == info->nonce; });
      if (it != cl.queries.end()) {
        cl.events.push_back(bv_net::client::Info{info->payload, got->from, now.saturating_sub(it->second)});
        cl.queries.erase(it);
      }
      continue;
    }
    // From here on only packets from the chosen server's address count.
    if (!cl.server || got->from != *cl.server) continue;
    // The token tells this connection's packets from those of an earlier one. The connection is
    // tested first because the loop keeps reading after a close.
    const auto ours = [&](const ConnHeader& h) { return cl.connection && h.token == cl.connection->token(); };
    if (const auto* ch = p->get<Challenge>()) {
      // A repeated Challenge finds the state already at Responding and is ignored, so the cookie
      // is not replaced.
      if (cl.state != HandshakeState::Requesting || ch->nonce != cl.nonce) continue;
      cl.cookie = ch->cookie;
      cl.state = HandshakeState::Responding;
      cl.send_handshake(now);
    } else if (const auto* acc = p->get<Accept>()) {
      // A second Accept is ignored too; otherwise it would replace a running connection with a
      // fresh one.
      if (cl.state != HandshakeState::Responding || acc->nonce != cl.nonce) continue;
      // The first round trip estimate is the time since the last handshake packet, raised to 1 ms
      // so that it is never zero.
      const Duration rtt = std::max(now.saturating_sub(cl.last_handshake_send), Duration::from_millis(1));
      cl.connection.emplace(*cl.server, acc->token, cl.config.conn, now, rtt);
      cl.state = HandshakeState::Connected;
      cl.events.push_back(bv_net::client::Connected{});
    } else if (const auto* rej = p->get<Reject>()) {
      // Once connected, a late Reject can no longer end the session.
      if (rej->nonce != cl.nonce ||
          (cl.state != HandshakeState::Requesting && cl.state != HandshakeState::Responding)) {
        continue;
      }
      cl.close(DisconnectReason::refused(rej->reason), false, now);
    } else if (const auto* d = p->get<Data>()) {
      if (!ours(d->header)) continue;
      auto body = DataBody::decode(d->body);
      if (!body) {
        ++undecodable;
        continue;
      }
      // An error from the connection ends it, whereas a body that does not decode was only counted
      // above.
      if (auto r = cl.connection->on_packet(d->header, &*body, got->size, now); !r) {
        cl.close(DisconnectReason::fixed(r.error()), true, now);
      } else {
        cl.drain_inbox();
      }
    } else if (const auto* dc = p->get<Disconnect>()) {
      if (!ours(dc->header)) continue;
      cl.close(DisconnectReason::remote(dc->reason), false, now);
    } else if (const auto* ka = p->get<KeepAlive>()) {
      if (!ours(ka->header)) continue;
      (void)cl.connection->on_packet(ka->header, nullptr, got->size, now);
    }
  }
  if (cl.state == HandshakeState::Requesting || cl.state == HandshakeState::Responding) {
    // Paused time is taken off before the comparison. Started at 0 s with 6 s paused, a handshake
    // at 15 s has used 9 s and survives a limit of 10 s.
    if (now.saturating_sub(cl.handshake_started).saturating_sub(cl.handshake_paused) > cl.config.connect_timeout) {
      cl.connection.reset();
      cl.state = HandshakeState::Idle;
      cl.events.push_back(bv_net::client::Disconnected{DisconnectReason::connect_timeout()});
    } else if (now.saturating_sub(cl.last_handshake_send) >= cl.config.resend_interval) {
      cl.send_handshake(now);
    }
  } else if (cl.state == HandshakeState::Connected) {
    // update returning true means the peer has been silent too long, and the link is closed as
    // timed out.
    if (cl.connection && cl.connection->update(now)) cl.close(DisconnectReason::timeout(), true, now);
  }
}

void ClientHalf::handle_events(const std::function<Duration()>& clock, ClientEffects& out) {
  // The events are moved to a local queue because handling a disconnect destroys the client that
  // owned them.
  std::deque<bv_net::client::ClientEvent> events = std::move(client->events);
  client->events.clear();
  for (auto& e : events) {
    if (!side) break;
    const std::uint32_t id = side->id;
    if (std::holds_alternative<bv_net::client::Connected>(e)) {
      out.push_back(LogEffect{0, "Connection accepted"});
      out.push_back(callback(id, Kind::Accepted));
    } else if (const auto* d = std::get_if<bv_net::client::Disconnected>(&e)) {
      // Worked out, like the password request, before side is reset, since both need its data.
      auto event = ended_event(id, d->reason);
      if (d->reason.kind() == DisconnectReason::Kind::Refused && d->reason.text() == "CHR_PASSWORD") {
        password_request = server_text(side->host);
      }
      out.push_back(LogEffect{0, fmt::format("Connection ended: {}", d->reason.text())});
      client.reset();
      side.reset();
      if (event) out.push_back(std::move(*event));
      // Comes after the callback, so the caller handles the ending while the connection with this
      // id still exists for it.
      out.push_back(DeleteEffect{id});
      // Events queued after the disconnect belong to a connection that is gone and are dropped.
      break;
    } else if (auto* m = std::get_if<bv_net::client::Message>(&e)) {
      if (m->lane == bv_net::conn::Lane::Unreliable) {
        // Emptiness is tested before the first byte is read. Unreliable messages of another kind
        // are ignored without a log line.
        if (!m->bytes.empty() && m->bytes[0] == bv_netgame::snapshot::kSnapshotKind) {
          side->rep.receive_snapshot(m->bytes);
          // Reads the clock afresh instead of using the step's time, so lag_icon measures from
          // when the snapshot was really handled.
          snapshot_at = clock();
        }
        continue;
      }
      auto msg = bv_netgame::proto::Msg::decode_on(m->bytes, side->texts);
      if (!msg) {
        // A message that does not decode is logged and skipped; the connection stays up.
        out.push_back(LogEffect{1, "Server sent a bad message"});
      } else if (auto* rep = std::get_if<bv_netgame::proto::RepMsg>(&msg->body)) {
        // Replication messages are queued under their tick in side->rep, and all others go to the
        // session as effects.
        side->rep.push(rep->tick, std::move(rep->rep));
      } else {
        out.push_back(SessionEffect{id, std::move(*msg)});
      }
    }
    // Description replies are not the session's business.
  }
}

// Reports only changes: true to show the icon, false to hide it, nothing when the state is as
// before. With the default limit, a gap of exactly 400 ms is not yet lag, while 401 ms is.
std::optional<bool> ClientHalf::lag_icon(std::string_view threshold, Duration now) {
  if (!side) {
    lag_shown = false;
    return std::nullopt;
  }
  const double ms = bv_base::legacy::atof(threshold);
  std::uint64_t limit = kDefaultLagMs;
  // Converting a double beyond the 64-bit range is undefined, so values from 1.8e19 up, just under
  // 2^64, become the maximum. Zero, negative and NaN keep the default.
  if (ms > 0) limit = ms >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(ms);
  const Duration since = now.saturating_sub(snapshot_at);
  // Before the first accepted snapshot there is nothing to measure from, so the icon stays off.
  const bool lagging = side->rep.accepted != 0 && since > Duration::from_millis(limit);
  if (lagging == lag_shown) return std::nullopt;
  lag_shown = lagging;
  return lagging;
}

void ClientHalf::flush(Duration now) {
  if (sim) sim->set_now(now);
  if (!client || !side) return;
  auto& cl = *client;
  auto& rep = side->rep;
  if (cl.state == HandshakeState::Connected) {
    // Read before sending, so input_message learns the sequence number its packet will carry.
    // moves_acknowledged can later match acknowledged numbers to the moves they carried.
    const std::uint16_t seq = cl.connection ? cl.connection->next_seq() : 0;
    auto bytes = bv_netgame::replicate::input_message(rep, cl.connection.has_value(), seq);
    if (bytes && cl.connection) (void)cl.connection->send(bv_net::conn::Lane::Unreliable, *bytes, now);
  }
  if (!cl.connection) return;
  bv_netgame::replicate::moves_acknowledged(rep, cl.connection->take_acked());
  // Comes last, so the input queued above leaves in this same call.
  cl.connection->flush(now, *cl.transport);
}

void ClientHalf::shutdown(Duration now) {
  // Drops a lookup still in progress, so its answer can no longer start a join.
  pending_.reset();
  if (client && client->state != HandshakeState::Idle) {
    client->close(DisconnectReason::local("quit"), true, now);
  }
  client.reset();
}

// Changes both copies of the timeout: the client's configuration, from which a connection is
// created, and the one the current connection already holds.
void ClientHalf::mission_loaded() {
  if (!client) return;
  client->config.conn.timeout = kPlayTimeout;
  if (client->connection) client->connection->config().timeout = kPlayTimeout;
}

// Returns false without an accepted connection, which includes the time the client is lent out,
// and when the connection refuses the message.
bool ClientHalf::send(const bv_netgame::proto::Msg& msg, Duration now) {
  if (!client || !client->connection) return false;
  return client->connection->send(bv_net::conn::Lane::ReliableOrdered, msg.encode(), now).has_value();
}

}  // namespace bv_engine::session
