/*
 * Ties a game's server end, client end and network together. An in-process pair of ids joins a
 * local player to a local server, while remote players get ids from kRemoteBase and an entry in
 * remotes, matched to transport connections by conn_clients. On each tick poll takes in network
 * events and queues their effects, deliver hands the queue to the hooks, and flush sends the
 * results. Links can end from either side, so the removal paths are written to be entered more
 * than once.
 */
#include "bv_engine/session/session.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include <bv_base/fatal.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>
#include <bv_net/auth.hpp>
#include <bv_shell/banlist.hpp>

#include "bv_engine/session/client_slot.hpp"
#include "bv_engine/session/link_keeper.hpp"
#include "bv_engine/session/server_stats.hpp"

namespace bv_engine::session {

namespace srv = bv_net::server;
using bv_net::addr::SocketAddr;
using bv_net::conn::DisconnectReason;

namespace {

// The same loss and lag on what a simulated socket sends and what it receives; none passes
// everything straight through.
void set_server_loss_lag_on(const bv_net::simlink::SimHandle& sim,
                            const std::optional<bv_net::simlink::LinkParams>& params) {
  auto state = sim.lock();
  state->default_link = params;
  state->incoming = params;
}

std::string ip_text(const SocketAddr& addr) {
  // An IPv4 peer seen through an IPv6 socket is turned back into plain IPv4, so it gets the same
  // text, and matches the same ban, either way.
  const SocketAddr plain = addr.v4_from_mapped().value_or(addr);
  return bv_shell::banlist::ip_of(plain.to_string());
}

// "ip:port", IPv6 without brackets.
std::string peer_text(const SocketAddr& addr) {
  return fmt::format("{}:{}", ip_text(addr), addr.port());
}

std::uint64_t draw_seed(const bv_net::rng::EntropySource& entropy) {
  std::array<std::uint8_t, 8> bytes{};
  std::uint64_t state = 0;
  // Without entropy the state stays 0 and the seed is a fixed value. The seed is used for the
  // simulated link.
  if (entropy(bytes)) {
    for (std::size_t i = 0; i < bytes.size(); ++i) state |= std::uint64_t{bytes[i]} << (8 * i);
  }
  return bv_net::rng::splitmix64_next(state);
}

// Connect texts from a peer: control characters removed, at most 255 bytes.
std::string clean_connect_text(std::string_view text) {
  // Controls go first, so the length limit applies to the text that remains.
  return std::string(bv_base::utf8::prefix(bv_base::utf8::without_controls(text), kMaxCmdText));
}

// The description's view of the session and its host.
class Sources final : public bv_net::server_desc::DescriptionSources {
 public:
  explicit Sources(const Session& s) : s_(s) {}
  std::string pref(std::string_view key) const override { return s_.hooks->pref(key); }
  std::optional<bv_net::server_desc::RulesView> rules() const override { return s_.hooks->rules_view(); }
  std::vector<bv_net::lan::ModRef> gameplay_mods() const override { return s_.hooks->gameplay_mods(); }
  std::optional<std::uint16_t> server_port() const override {
    const auto addr = s_.server_addr();
    return addr ? std::optional<std::uint16_t>(addr->port()) : std::nullopt;
  }
  std::optional<std::uint64_t> build_id() const override { return s_.build_override; }

 private:
  const Session& s_;
};

}  // namespace

void clean_command(bv_gameplay::msg::ClientCmd& cmd) {
  for (std::string* text : cmd.strings_mut()) {
    // Removing the bytes before measuring means they do not use up the length allowance.
    std::erase(*text, '\x01');
    if (text->size() > kMaxCmdText) *text = std::string(bv_base::utf8::prefix(*text, kMaxCmdText));
  }
}

// An empty text means on; otherwise it is read as a leading integer and must be nonzero. So "1"
// and "+2x" are on, while "0", "-0" and "on" are off.
bool lag_compensation_on(std::string_view text) {
  const std::string_view t = bv_base::text::trim(text);
  if (t.empty()) return true;
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool nonzero = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) nonzero = nonzero || t[i] != '0';
  return nonzero;
}

Session::Session(std::unique_ptr<Host> host)
    : hooks(host ? std::move(host) : std::make_unique<Host>()),
      client_half(make_client_slot()) {}

Session* session_of(const host::NetPart& net) { return net.part(); }

Duration Session::now(StartTime start) const {
  if (clock_override) return *clock_override;
  return clock_since(start);
}

// The keeper calls this clock from its own thread, so the values are captured by copy and the
// session is not read there.
LinkKeeper::Clock Session::keeper_clock(StartTime start) const {
  if (clock_override) return [at = *clock_override] { return at; };
  return [start] { return clock_since(start); };
}

// Hands the server to the keeper thread while the engine is busy. Moving it out leaves server
// empty, so engine code that tests server sees none until reclaim_server. A second call while lent
// does nothing.
void Session::lend_server(LinkKeeper::Clock clock) {
  if (!server || lent_server_) return;
  lent_server_.emplace(std::move(*server));
  server.reset();
  // Only the keeper thread touches the lent endpoint until `reclaim_server`. Its events (what the
  // clients sent, handshakes, time-outs) wait for the next receive step.
  auto pump = [this, sim = server_sim](Duration t) {
    if (sim) sim->set_now(t);
    lent_server_->update(t);
    lent_server_->flush(t);
  };
  // On failure the keeper has stored nothing, so the server is taken straight back.
  if (!server_keeper_.hold(std::move(pump), std::move(clock))) reclaim_server();
}

void Session::reclaim_server() {
  // Must come first: release waits for a pump in progress, and only after that may this thread
  // move the endpoint.
  server_keeper_.release();
  if (!lent_server_) return;
  server.emplace(std::move(*lent_server_));
  lent_server_.reset();
}

// ---- facade

std::uint32_t Session::issue_id() {
  // Counts up before use and never steps back, so an id from here is not handed out twice unless
  // the counter wraps.
  ++next_id;
  live.insert(next_id);
  return next_id;
}

// Clears what the session keeps under this id, but leaves live and connected to the caller.
void Session::forget(std::uint32_t id) {
  if (client_end == id) client_end.reset();
  if (server_end == id) server_end.reset();
  control_objects.erase(id);
  replicating.erase(id);
  control_sent.erase(id);
}

// Acts once per replication, as soon as the id is both replicating and has a control object.
// Either may come first, so callers can try after each of them. start_replication calls it, and
// reset_replication makes it possible again.
void Session::send_control(std::uint32_t id) {
  if (!replicating.contains(id) || !control_objects.contains(id) || control_sent.contains(id)) return;
  control_sent.insert(id);
  if (is_remote(id)) return;  // the send step carries the control object
  const std::optional<std::uint32_t> other = id == server_end ? client_end : server_end;
  if (other) queue_item({Queued::Callback{1, {}, 0, 0}, other});
}

bool Session::connect_local(log::Logger& log, StartTime start, const std::vector<std::string>& args) {
  const std::uint32_t a = issue_id();
  connected = a;
  // Done while client_end still names the old client, so delete_conn can tell it that its server
  // is gone.
  if (server_end && live.contains(*server_end)) delete_conn(start, *server_end);
  const std::uint32_t b = issue_id();
  client_end = a;
  server_end = b;
  auto refusal = hooks->connect_request("local");
  // An empty refusal text counts as acceptance.
  if (refusal && !refusal->empty()) {
    log.info(fmt::format("Local connection rejected: {}", *refusal));
    hooks->client_callback(a, Queued::Callback{5, *refusal, 0, 0});
    // Cleared before the delete so that delete_conn does not treat b as a running server end.
    // Otherwise it would report a drop for a player who never connected and tell the client that
    // the server shut down.
    server_end.reset();
    delete_conn(start, b);
    return false;
  }
  hooks->local_link_up();
  hooks->connected(b, args);
  log.info("Local connection established");
  return true;
}

void Session::delete_conn(StartTime start, std::uint32_t id) {
  // Makes a repeated delete harmless, including one made from inside the hooks called below.
  if (!live.erase(id)) return;
  if (connected == id) connected.reset();
  const bool was_client = client_end == id;
  const bool was_server = server_end == id;
  if (was_client || was_server) {
    const std::optional<std::uint32_t> other = was_client ? server_end : client_end;
    // This end is cleared before the other is handled. When the client end goes first, the nested
    // delete of the server end then finds no client left and sends it no callback.
    if (was_client) client_end.reset(); else server_end.reset();
    control_objects.erase(id);
    replicating.erase(id);
    control_sent.erase(id);
    if (was_server) hooks->dropped(id);
    if (other && live.contains(*other)) {
      // The ends are not treated alike. Losing the server end leaves the client's id live and
      // informs it, while losing the client end deletes the server end as well.
      if (was_server) {
        forget(*other);
        hooks->client_callback(*other, Queued::Callback{2, "Server shut down", 0, 0});
      } else {
        delete_conn(start, *other);
      }
    }
  } else {
    on_connection_removed(id, {}, now(start));
  }
  forget(id);
  hooks->connection_removed(id);
}

void Session::deliver(host::EngineHost& engine) {
  std::deque<Queued> items;
  // Works on a swapped-out batch. Anything a hook queues meanwhile waits for the next call, so two
  // sides answering each other cannot loop here, and the container being walked does not change.
  items.swap(queue);
  for (Queued& item : items) {
    // The addressee may have gone since the item was queued, even through an earlier item of this
    // batch. Items without an addressee are always delivered.
    if (item.to && !live.contains(*item.to) && !is_remote(*item.to)) continue;
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, Queued::Callback>) hooks->client_callback(item.to, e);
          else if constexpr (std::is_same_v<T, Queued::Delete>) delete_conn(engine.start, e.id);
          else if constexpr (std::is_same_v<T, Queued::ToServer>) hooks->client_cmd_from(e.id, e.cmd);
          else if constexpr (std::is_same_v<T, Queued::ToClient>) hooks->to_local_client(e.msg);
          else if constexpr (std::is_same_v<T, Queued::DefsDone>) hooks->defs_done(e.id, e.seq);
          else if constexpr (std::is_same_v<T, Queued::FromServer>)
            client_half->deliver(*this, engine, engine.start, e.id, std::move(e.msg));
          else hooks->replicas_done(e.id);
        },
        item.event);
  }
}

// ---- hosting

tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string> Session::open(std::uint16_t port) {
  if (socket_factory) return socket_factory(port);
  auto udp = bv_net::transport::UdpTransport::bind_any(port);
  if (!udp) return tl::unexpected(udp.error());
  // Room for a flood's backlog between two ticks, so players' datagrams wait instead of being
  // dropped with it; capped by the system's limit.
  (void)udp->set_receive_buffer(kServerReceiveBuffer);
  return std::make_unique<bv_net::transport::UdpTransport>(std::move(*udp));
}

srv::ServerConfig Session::server_config() const {
  srv::ServerConfig c;
  c.pending_timeout = Duration::from_secs(5);
  c.conn.reliable_budget = 400;
  c.conn.packets_per_flush = 4;
  // The default limit; connect_request raises it to 15 s while a client loads, and on_message sets
  // it back to 10 s.
  c.conn.timeout = Duration::from_secs(10);
  c.conn.keepalive = Duration::from_millis(250);
  c.build_id = build_override.value_or(bv_net::packet::kBuildId);
  c.max_connections = 64;
  c.max_pending_per_ip = 4;
  c.max_pending = 64;
  c.handshake_rate = 10;
  c.packet_rate = 64;
  c.max_malformed = 100;
  c.protocol = bv_net::packet::kProtocol;
  return c;
}

// Turning connections off only clears the flag. The socket stays open, linked clients stay, and
// connect_request refuses new ones; turning it on again reuses the same server.
void Session::allow_connections(fs::GameFs& files, log::Logger& log, bool on) {
  accepting = on;
  if (!on || server) return;
  bans.load(files, log);
  // The order of preference is ports[0], then ports[1], then the default. Port 0 asks the system
  // to choose, so there is no next port to try and one attempt is enough.
  const std::uint16_t first = ports[0] ? *ports[0] : ports[1] ? *ports[1] : kDefaultPort;
  const int attempts = first == 0 ? 1 : kPortAttempts;
  std::unique_ptr<bv_net::transport::Datagram> socket;
  std::string error;
  std::uint16_t last = first;
  for (int i = 0; i < attempts && !socket; ++i) {
    const auto port = static_cast<std::uint16_t>(first + i);
    // The cast wraps past the last port: from 65534 the third try would be 65536, which becomes 0
    // and ends the loop.
    if (first != 0 && port < first) break;  // past 65535
    last = port;
    auto opened = open(port);
    if (opened) socket = std::move(*opened);
    else error = opened.error();
  }
  if (!socket) {
    listen_error = last != first ? fmt::format("could not open any UDP port from {} to {}: {}", first, last, error)
                                 : fmt::format("could not open UDP port {}: {}", first, error);
    log.warn("allowConnections: " + *listen_error);
    return;
  }
  const SocketAddr local = socket->local_addr();
  auto [sim, handle] = bv_net::simlink::SimLink::create(std::move(socket), draw_seed(entropy));
  server_sim = handle;
  // Loss and lag may have been set before there was a server, so they are applied to the new link
  // here.
  set_server_loss_lag_on(*server_sim, server_sim_params);
  auto created = srv::Server::create(std::move(sim), server_config(), entropy);
  if (!created) {
    listen_error = created.error();
    log.warn(fmt::format("allowConnections: {}", created.error()));
    // The link went into the failed create call, so its handle is no longer kept.
    server_sim.reset();
    return;
  }
  server.emplace(std::move(*created));
  listen_error.reset();
  log.info(fmt::format("Server listening on {}", local.to_string()));
}

// Takes percent and milliseconds: 5 and 80 become a ratio of 0.05 and a delay of 0.08 s. Values
// out of range are clamped, and NaN or infinity counts as 0. If both end up 0, no parameters are
// set and traffic passes straight through.
void Session::set_server_loss_lag(double loss, double lag_ms) {
  const double ratio = std::isfinite(loss) ? std::clamp(loss / 100.0, 0.0, 1.0) : 0.0;
  const double delay_s = std::isfinite(lag_ms) ? std::clamp(lag_ms, 0.0, 60'000.0) / 1000.0 : 0.0;
  server_sim_params.reset();
  if (ratio > 0.0 || delay_s > 0.0)
    server_sim_params = bv_net::simlink::LinkParams{Duration::from_secs_f64(delay_s), {}, ratio};
  if (server_sim) set_server_loss_lag_on(*server_sim, server_sim_params);
}

std::optional<SocketAddr> Session::server_addr() const {
  if (!server) return std::nullopt;
  // The cast is there only to reach transport() from a const method; nothing is changed through
  // it.
  return const_cast<srv::Server&>(*server).transport().local_addr();
}

std::optional<std::string> Session::server_address() {
  const auto addr = server_addr();
  if (!addr) return std::nullopt;
  return addr->to_string();
}

void Session::shutdown(StartTime start) {
  const Duration t = now(start);
  client_half->shutdown(*this, t);
  if (server) {
    std::vector<ConnId> ids;
    for (const auto& [id, conn] : conn_clients) ids.push_back(id);
    // Sorted so that clients are dropped in a fixed order whatever order the map gives.
    std::sort(ids.begin(), ids.end());
    for (ConnId id : ids) server->drop_conn(id, DisconnectReason::local("Server shut down"), t);
    server->set_master({}, 0, t);
    // The disconnects and the empty master list are only queued until this flush, so it must come
    // before the server is destroyed.
    server->flush(t);
    server.reset();
    server_sim.reset();
    conn_clients.clear();
  }
  port_map.stop();
  // Waits for the router mapping to be removed, but no longer than the limit, so an unresponsive
  // router cannot hold up the exit.
  port_map.finish_removals(PortMapWatch::kShutdownWait);
}

void Session::export_bans(fs::GameFs& files, log::Logger& log) {
  bans.export_to(files, log, admin::kBanFile);
}

// ---- receive step

void Session::poll(log::Logger& log, StartTime start) {
  const Duration t = now(start);
  last_now = t;
  if (server_sim) server_sim->set_now(t);
  // Comes before the update, so the endpoint works with this tick's description.
  refresh_description();
  if (server) {
    // The endpoint reads a bounded number of datagrams per update and limits each source.
    server->update(t);
    auto events = server->take_events();
    for (auto& e : events) {
      // Handling an event calls hooks, and those may end the server; the remaining events then
      // have nothing to apply to.
      if (!server) break;
      on_server_event(log, e, t);
    }
  }
  client_half->poll(*this, log, start, t);
  server_list.poll(log, t);
  // Tested again because the events above may have ended the server.
  if (server) {
    ping_list(t);
    scoreboard(t);
    master_tick(log, t);
  } else {
    port_map.stop();
  }
  lag_compensation = lag_compensation_on(hooks->pref("server.lag_compensation"));
  print_stats(log, t);
}

void Session::master_tick(log::Logger& log, Duration t) {
  const std::uint16_t port = server->transport().local_addr().port();
  const std::string wanted = wanted_master_text(heartbeat, accepting, hooks->pref("server.display_on_master"),
                                                hooks->pref("net.master_server"));
  auto lines = masters.tick(*server, wanted, bv_net::server_desc::process_id(), t);
  // The one error the tick passes on is a lookup thread that could not be started. Hosting treats
  // it as fatal, whereas the server list only warns.
  if (!lines) bv_base::fatal("failed to spawn thread");
  for (const std::string& line : *lines) log.info(line);
  // Injected sockets mean a test or an embedding: no router is ever asked.
  const bool mapping = accepting && !socket_factory && port_mapping_enabled(hooks->pref("net.port_mapping"));
  if (auto line = port_map.tick(mapping, port)) {
    if (line->level == 0) log.info(line->text);
    else log.warn(line->text);
  }
}

void Session::print_stats(log::Logger& log, Duration t) {
  if (!stats_every) return;
  // If the clock is behind the last print, the elapsed time counts as zero and nothing is printed
  // until it catches up. The first call prints at once.
  const Duration elapsed = stats_at && *stats_at <= t ? t.saturating_sub(*stats_at) : Duration{};
  if (stats_at && elapsed < *stats_every) return;
  stats_at = t;
  for (const std::string& line : stats_lines(t)) log.info(line);
}

std::vector<std::string> Session::stats_lines(Duration t) {
  std::vector<std::string> lines;
  std::vector<ConnId> ids;
  // Without a server the list stays empty, so the loop below never dereferences a missing one.
  if (server)
    for (const auto& [conn, id] : conn_clients) ids.push_back(conn);
  std::sort(ids.begin(), ids.end());
  for (const ConnId conn : ids) {
    auto* c = server->connection(conn);
    if (!c) continue;
    double average = 0.0;
    // The average covers all snapshots sent to this client and stays 0 until the first, which
    // avoids dividing by zero.
    if (auto r = remotes.find(conn_clients.at(conn)); r != remotes.end() && r->second.rep.snapshots_sent > 0)
      average = static_cast<double>(r->second.rep.bytes_sent) / static_cast<double>(r->second.rep.snapshots_sent);
    lines.push_back(client_stats_line(conn, *c, average, t));
  }
  // Then the own link to a remote server: its connection and the prediction line.
  for (std::string& line : client_half->stats_lines(t)) lines.push_back(std::move(line));
  return lines;
}

void Session::refresh_description() {
  if (!server) return;
  bv_net::server_desc::refresh(&*server, Sources(*this), accepting);
}

void Session::on_server_event(log::Logger& log, srv::ServerEvent& event, Duration t) {
  if (auto* req = std::get_if<srv::ConnectRequestEvent>(&event)) {
    connect_request(log, *req, t);
  } else if (auto* gone = std::get_if<srv::DisconnectedEvent>(&event)) {
    const auto it = conn_clients.find(gone->conn);
    // A removal started on this side has already erased the entry, so its late disconnect event is
    // ignored.
    if (it == conn_clients.end()) return;
    const std::uint32_t id = it->second;
    conn_clients.erase(it);
    log.info(fmt::format("Client {} dropped: {}", id, gone->reason.text()));
    if (auto r = remotes.find(id); r != remotes.end()) {
      // The link is already gone, so on_connection_removed must not drop it again. The dropped
      // flag still makes it report the loss to the hooks.
      r->second.link.reset();
      r->second.dropped = true;
    }
    if (on_connection_removed(id, {}, t)) hooks->connection_removed(id);
  } else if (auto* msg = std::get_if<srv::MessageEvent>(&event)) {
    const auto it = conn_clients.find(msg->conn);
    if (it == conn_clients.end()) return;
    on_message(log, it->second, msg->lane, msg->bytes, t);
  }
}

void Session::refuse(log::Logger& log, const srv::ConnectRequestEvent& req, std::string_view reason,
                     Duration t) {
  log.info(fmt::format("Connect request from {} rejected: {}", peer_text(req.addr), reason));
  if (!server) return;
  // The pending request may have expired by now, in which case there is nobody to answer.
  if (auto pending = server->take_pending(req.pending_id)) server->reject_pending(*pending, reason, t);
}

// Checks run in a fixed order: hosting open, payload readable, ban, password, and last the rules'
// own refusal. The first failure answers the peer, and no id is spent before the built-in checks
// have passed.
void Session::connect_request(log::Logger& log, srv::ConnectRequestEvent& req, Duration t) {
  if (!accepting) return refuse(log, req, "CR_SERVERCLOSED", t);
  auto args = bv_netgame::proto::ConnectArgs::decode(req.payload);
  if (!args) return refuse(log, req, "CR_INVALID_CONNECT_PACKET", t);
  for (std::string& text : args->texts) text = clean_connect_text(text);
  if (!bans.list.empty() && bans.banned(ip_text(req.addr), admin::unix_now()))
    return refuse(log, req, "CR_YOUAREBANNED", t);
  if (!bv_net::auth::Handshake{req.cookie, req.nonce, req.proof}.verify(hooks->pref("server.password")))
    return refuse(log, req, "CHR_PASSWORD", t);

  const std::uint32_t id = kRemoteBase + next_remote++;
  Remote fresh;
  fresh.peer = req.addr;
  // Entered before the hook runs, so the id already counts as remote and its address can be looked
  // up. Every failure below has to take it out again.
  remotes.insert_or_assign(id, std::move(fresh));
  auto refusal = hooks->connect_request(fmt::format("IP:{}", peer_text(req.addr)));
  if (refusal && !refusal->empty()) {
    refuse(log, req, *refusal, t);
    remotes.erase(id);
    forget(id);
    return;
  }
  const auto conn = server->accept(req.pending_id, t);
  if (!conn) {
    remotes.erase(id);
    forget(id);
    return;
  }
  // Loading may keep a client silent for longer, so it gets 15 s until it reports its mission
  // loaded.
  if (auto* c = server->connection(*conn)) c->config().timeout = Duration::from_secs(15);
  (void)server->take_events();  // the accept's own events
  // Both tables are filled before hooks->connected, so the hook can already send to the new
  // client.
  remotes.at(id).link = *conn;
  conn_clients[*conn] = id;
  log.info(fmt::format("Connection established: {} from {}", id, peer_text(req.addr)));
  hooks->connected(id, args->texts);
}

void Session::on_message(log::Logger& log, std::uint32_t id, bv_net::conn::Lane lane, std::span<const std::uint8_t> bytes,
                         Duration) {
  // The unreliable lane carries only player input, recognised by its first byte, and anything else
  // there is ignored without a log line. Other lanes carry encoded messages.
  if (lane == bv_net::conn::Lane::Unreliable) {
    if (bytes.empty() || bytes[0] != bv_netgame::replicate::kInputKind) return;
    if (auto r = remotes.find(id); r != remotes.end()) r->second.rep.receive_input(bytes.subspan(1));
    return;
  }
  auto msg = bv_netgame::proto::Msg::decode(bytes);
  if (!msg) {
    log.warn(fmt::format("Client {}: bad message dropped", id));
    return;
  }
  if (auto* cmd = std::get_if<bv_netgame::proto::Cmd>(&msg->body)) {
    // Control commands are not accepted as messages; a remote player's input comes in on the
    // unreliable lane above.
    if (cmd->cmd.get<bv_gameplay::msg::ClientCmd::Control>()) {
      log.warn(fmt::format("Client {}: command {} refused", id, cmd->cmd.lower().name));
      return;
    }
    clean_command(cmd->cmd);
    // Copied: g++ 12 at -O2 warns (falsely) about moving the command out of the message.
    queue_item({Queued::ToServer{id, cmd->cmd}, id});
  } else if (auto* defs = std::get_if<bv_netgame::proto::DefsLoaded>(&msg->body)) {
    queue_item({Queued::DefsDone{id, std::move(defs->seq)}, id});
  } else if (std::holds_alternative<bv_netgame::proto::MissionLoaded>(msg->body)) {
    // The entry exists because the caller found the id in conn_clients, and an id leaves that map
    // no later than it leaves remotes.
    auto& remote = remotes.at(id);
    if (server && remote.link)
      if (auto* c = server->connection(*remote.link)) c->config().timeout = Duration::from_secs(10);
    // From here on the client gets snapshots and in-game broadcasts.
    remote.in_game = true;
    queue_item({Queued::ReplicasDone{id}, id});
  } else {
    log.warn(fmt::format("Client {}: unexpected message", id));
  }
}

namespace {
// Due at first use and then after two whole seconds: 1.9 s counts as 1 and is not due. A clock
// behind the stored time is not due either.
bool due(const std::optional<Duration>& at, Duration now) {
  if (!at) return true;
  if (now < *at) return false;
  return (now.saturating_sub(*at)).secs >= 2;
}
}  // namespace

void Session::ping_list(Duration t) {
  if (!due(pings_at, t)) return;
  pings_at = t;
  bv_netgame::proto::Pings pings;
  if (server_end)
    if (auto client = hooks->rules_client(*server_end)) pings.pings.emplace_back(*client, 0);
  for (const auto& [id, conn] : linked_remotes()) {
    const auto client = hooks->rules_client(id);
    auto* c = server->connection(conn);
    if (!client || !c) continue;
    const Duration rtt = c->stats(t).rtt;
    // Whole milliseconds, rounded down and capped: 0 s and 45,600,000 ns give 45.
    const std::uint64_t ms = std::min<std::uint64_t>(rtt.secs * 1000 + rtt.nanos / 1'000'000u, kMaxPing);
    pings.pings.emplace_back(*client, static_cast<std::uint32_t>(ms));
  }
  const auto bytes = bv_netgame::proto::Msg{pings}.encode();
  send_in_game(linked_remotes(), bytes, t);
  if (client_end) hooks->local_pings(pings.pings);
}

void Session::scoreboard(Duration t) {
  // The hook is told whether two seconds have passed, but decides itself whether to return scores.
  // The timer restarts only when it does.
  auto entries = hooks->scores(due(scores_at, t));
  if (!entries) return;
  scores_at = t;
  const auto bytes = bv_netgame::proto::Msg{bv_netgame::proto::Scores{*entries}}.encode();
  send_in_game(linked_remotes(), bytes, t);
  if (client_end) hooks->local_scores(*entries);
}

// ---- accessors

std::optional<std::string> Session::address(std::uint32_t id) const {
  if (auto r = remotes.find(id); r != remotes.end()) return fmt::format("IP:{}", peer_text(r->second.peer));
  return client_half->address(id);
}

std::vector<std::uint32_t> Session::remote_conns() const {
  std::vector<std::uint32_t> out;
  for (const auto& [id, r] : remotes) out.push_back(id);
  return out;
}

std::vector<std::pair<std::uint32_t, ConnId>> Session::linked_remotes() const {
  std::vector<std::pair<std::uint32_t, ConnId>> out;
  for (const auto& [id, r] : remotes)
    if (r.link) out.emplace_back(id, *r.link);
  return out;
}

std::optional<std::pair<double, double>> Session::ping_loss(std::uint32_t id, Duration t) {
  auto r = remotes.find(id);
  // An id that is not a remote may be the client's own link. Results are milliseconds and percent.
  if (r == remotes.end()) return client_half->ping_loss(id, t);
  if (!r->second.link || !server) return std::nullopt;
  auto* c = server->connection(*r->second.link);
  if (!c) return std::nullopt;
  const auto stats = c->stats(t);
  return std::pair{stats.rtt.as_secs_f64() * 1000.0, static_cast<double>(stats.loss) * 100.0};
}

// Ends a remote client from either side, and passes an id that is not a remote to the client half.
// A live link is dropped with the given text or a default one; a link the peer already ended is
// only reported to the hooks.
bool Session::on_connection_removed(std::uint32_t id, std::string_view text, Duration t) {
  auto r = remotes.find(id);
  if (r == remotes.end()) return client_half->remove(*this, id);
  const auto link = r->second.link;
  const bool was_dropped = r->second.dropped;
  if (link) {
    // Erased before the drop so that no later event of this connection can be matched to the id.
    conn_clients.erase(*link);
    if (server) {
      server->drop_conn(*link, DisconnectReason::local(text.empty() ? "Server dropped the connection"
                                                                   : std::string(text)),
                        t);
      (void)server->take_events();
    }
    hooks->dropped(id);
  } else if (was_dropped) {
    hooks->dropped(id);
  }
  // Comes after the hooks have run, so they can still look up the client's address while handling
  // the drop.
  remotes.erase(r);
  forget(id);
  return true;
}

}  // namespace bv_engine::session
