/*
 * Joins the session to the engine in both directions. EngineHooks carries session events to the
 * server glue and the client, and answers the session's questions about preferences, mods, game
 * data and scores. EngineOutside goes the other way and passes the rules' requests to the session
 * through a NetOutside made for the call. Both look up the host when they are called and fall back
 * to an empty, zero or false result, or do nothing, if the part they need is absent.
 */
#include "bv_engine/session/engine_host.hpp"

#include "bv_engine/client/connection.hpp"
#include "bv_engine/client/glue.hpp"
#include "bv_engine/client/recv.hpp"
#include "bv_engine/files/mods.hpp"
#include "bv_engine/session/outside.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/server/scoreboard.hpp"

namespace bv_engine::session {

namespace {

// Null both without a host and without a client in it, so callers have a single pointer to test.
client::Client* client_of(host::EngineHost* h) {
  return h ? h->client.part() : nullptr;
}

}  // namespace

// ---- the session's hooks

server::ServerGlue* EngineHooks::glue() const {
  // Looked up on each call instead of being stored, so the result follows the host as it is now.
  auto* h = host();
  return h ? server::glue_of(h->server) : nullptr;
}

// glue() returns null when there is no host, so a non-null result also means that *host() can be
// dereferenced. The forwarding methods below depend on the same rule.
std::optional<std::string> EngineHooks::connect_request(std::string_view address) {
  auto* g = glue();
  return g ? g->connect_request(*host(), address) : std::nullopt;
}

void EngineHooks::connected(std::uint32_t id, const std::vector<std::string>& args) {
  if (auto* g = glue()) g->connected(*host(), id, args);
}

void EngineHooks::dropped(std::uint32_t id) {
  if (auto* g = glue()) g->dropped(*host(), id);
}

void EngineHooks::connection_removed(std::uint32_t id) {
  if (auto* g = glue()) g->connection_removed(*host(), id);
}

void EngineHooks::client_cmd_from(std::uint32_t id, const bv_gameplay::msg::ClientCmd& cmd) {
  if (auto* g = glue()) g->client_cmd_from(*host(), id, cmd);
}

void EngineHooks::defs_done(std::uint32_t id, std::string_view seq) {
  if (auto* g = glue()) g->defs_done(*host(), id, seq);
}

void EngineHooks::replicas_done(std::uint32_t id) {
  if (auto* g = glue()) g->replicas_done(*host(), id);
}

std::optional<std::uint32_t> EngineHooks::rules_client(std::uint32_t id) {
  auto* g = glue();
  return g ? g->client_of_conn(id) : std::nullopt;
}

std::optional<std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>> EngineHooks::scores(bool due) {
  auto* g = glue();
  // Without glue or a running server the base class answers instead.
  if (!g || !g->server_present()) return Host::scores(due);
  // Write access is needed because the changed flag is cleared below.
  auto& board = g->server_for_change().scoreboard;
  // A due call gets the whole board even if nothing changed; any other call gets it only after a
  // change. Clearing the flag means that a second call that isn't due returns nothing until the
  // board changes again.
  if (!due && !board.changed) return std::nullopt;
  board.changed = false;
  std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>> out;
  for (const auto& [client, kda] : board.entries()) out.emplace_back(client, bv_netgame::proto::Kda{kda.kills, kda.deaths, kda.assists});
  return out;
}

void EngineHooks::client_callback(std::optional<std::uint32_t>, const Queued::Callback& cb) {
  auto* c = client_of(host());
  if (!c) return;
  client::ClientCb event;
  // Undoes the narrowing to a byte that was made when the callback was queued. The connection id
  // is left unnamed because nothing here uses it.
  event.kind = static_cast<client::ClientCb::Kind>(cb.code);
  event.a = cb.a;
  event.b = cb.b;
  event.text = cb.text;
  client::connection::callback(*c, event);
}

void EngineHooks::local_link_up() {
  if (auto* c = client_of(host())) {
    // Both flags go back to off, so what was showing under an earlier link doesn't carry over.
    c->state.lag_icon = false;
    c->state.solo.brains_visible = false;
  }
}

void EngineHooks::to_local_client(const bv_gameplay::msg::ServerMsg& msg) {
  if (auto* c = client_of(host())) client::recv::apply(*c, msg, client::recv::Origin::local);
}

void EngineHooks::local_pings(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pings) {
  if (auto* c = client_of(host())) c->state.players.set_pings(pings);
}

// Needs the host but no client: the entries are converted from the protocol's Kda to the rules'
// own type, in the order received, and applied to the scoreboard through the server glue.
void EngineHooks::local_scores(const std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>& entries) {
  auto* h = host();
  if (!h) return;
  server::scoreboard::Entries board;
  for (const auto& [client, kda] : entries)
    board.emplace_back(client, server::rules::combat::Kda{kda.kills, kda.deaths, kda.assists});
  server::scoreboard::apply(server::glue_of(h->server), board, true);
}

void EngineHooks::set_lag_icon(std::uint32_t id, bool on) {
  if (auto* c = client_of(host())) client::connection::set_lag_icon(*c, id, on);
}

// Without glue the result is an empty string, which callers cannot tell from a preference that is
// empty.
std::string EngineHooks::pref(std::string_view key) {
  auto* g = glue();
  return g ? g->outside().prefs().get(key) : std::string();
}

std::vector<bv_net::lan::ModRef> EngineHooks::gameplay_mods() {
  auto* h = host();
  return h ? mods::gameplay_refs(h->fs.mods()) : std::vector<bv_net::lan::ModRef>{};
}

// Gives 0 when there is no host, as def_count() does.
std::uint64_t EngineHooks::data_fingerprint() {
  auto* h = host();
  return h ? h->data.fingerprint : 0;
}

std::uint32_t EngineHooks::def_count() {
  auto* h = host();
  return h ? h->data.def_count : 0;
}

std::optional<bv_net::server_desc::RulesView> EngineHooks::rules_view() {
  auto* g = glue();
  // Same test as in scores(), but here there is no fallback to the base class.
  if (!g || !g->server_present()) return std::nullopt;
  // Read access is enough, since the view is only filled from the rules and nothing in them
  // changes.
  const auto& rules = g->server_for_read();
  bv_net::server_desc::RulesView view;
  const auto [clients, bots] = rules.roster.counts();
  view.clients = clients;
  view.bots = bots;
  view.scores = rules.roster.scores();
  view.mission_type = rules.setup.game_type();
  view.mission = rules.session.mission_string;
  view.players = rules.session.players_text;
  view.extra = rules.setup.description_extra();
  view.dedicated = rules.setup.dedicated;
  return view;
}

// ---- the rules' outside

std::optional<NetOutside> EngineOutside::net() {
  // Two lookups can fail, the host and then its session, and either gives an empty result. The
  // methods below turn that into their own fallback.
  auto* h = ref_->host;
  auto* s = h ? session_of(h->net) : nullptr;
  if (!s) return std::nullopt;
  const NetOutside::HostParts parts{h->fs, h->log, h->defs, h->play, h->start, h->quit};
  // Constructed directly inside the optional, so no NetOutside has to be copied or moved into it.
  return std::optional<NetOutside>(std::in_place, parts, *s);
}

std::optional<server::ConnId> EngineOutside::local_client_end() {
  auto n = net();
  return n ? n->local_client_end() : std::nullopt;
}

std::optional<server::ConnId> EngineOutside::local_server_end() {
  auto n = net();
  return n ? n->local_server_end() : std::nullopt;
}

// With no session, no id counts as remote.
bool EngineOutside::is_remote(server::ConnId id) {
  auto n = net();
  return n && n->is_remote(id);
}

std::optional<std::string> EngineOutside::address(server::ConnId id) {
  auto n = net();
  return n ? n->address(id) : std::nullopt;
}

// Without a session the message is dropped and the caller isn't told. The other methods here that
// return nothing behave the same way.
void EngineOutside::send(server::ConnId id, const bv_gameplay::msg::ServerMsg& msg) {
  if (auto n = net()) n->send(id, msg);
}

void EngineOutside::play_sound(server::ConnId id, std::string_view profile, std::optional<bv_assets::math::Vec3> pos) {
  if (auto n = net()) n->play_sound(id, profile, pos);
}

// False also covers the case without a session, in which nothing was transmitted.
bool EngineOutside::transmit_defs(server::ConnId id, std::string_view sequence) {
  auto n = net();
  return n && n->transmit_defs(id, sequence);
}

void EngineOutside::start_replication(server::ConnId id, std::string_view mission) {
  if (auto n = net()) n->start_replication(id, mission);
}

void EngineOutside::reset_replication(server::ConnId id) {
  if (auto n = net()) n->reset_replication(id);
}

void EngineOutside::set_control(server::ConnId id, EntityId entity) {
  if (auto n = net()) n->set_control(id, entity);
}

bool EngineOutside::remove_remote(server::ConnId id, std::string_view reason) {
  auto n = net();
  return n && n->remove_remote(id, reason);
}

void EngineOutside::delete_conn(server::ConnId id) {
  if (auto n = net()) n->delete_conn(id);
}

void EngineOutside::ban(std::string_view guid, std::string_view address, std::uint64_t until) {
  if (auto n = net()) n->ban(guid, address, until);
}

void EngineOutside::allow_connections(bool on) {
  auto n = net();
  // Getting past this line proves that the host and its session exist, which the plain
  // dereferences at the end of the method rely on.
  if (!n) return;
  if (on) {
    // The ban lengths are declared in the shell's preferences, where the rules read them.
    auto& p = prefs();
    // Runs before connections are allowed, so the defaults have been handled by the time the
    // session lets anyone in. Turning connections off skips it. Both lambdas refer to the local p
    // and must not be kept beyond this call.
    admin::default_prefs([&](std::string_view key) { return p.get(key); },
                         [&](std::string_view key, std::string value) { p.set(key, std::move(value)); });
  }
  // Calls the session itself rather than the NetOutside, handing it the host's file system and
  // log.
  session_of(ref_->host->net)->allow_connections(ref_->host->fs, ref_->host->log, on);
}

void EngineOutside::set_heartbeat(bool on) {
  if (auto n = net()) n->set_heartbeat(on);
}

void EngineOutside::set_port_override(std::uint16_t port) {
  if (auto n = net()) n->set_port_override(port);
}

void EngineOutside::manifest_entry(std::string_view path) {
  if (auto n = net()) n->manifest_entry(path);
}

void EngineOutside::set_loss_lag(server::ConnId id, double loss, double lag_ms) {
  if (auto n = net()) n->set_loss_lag(id, loss, lag_ms);
}

void EngineOutside::set_server_loss_lag(double loss, double lag_ms) {
  if (auto n = net()) n->set_server_loss_lag(loss, lag_ms);
}

bool EngineOutside::local_linked() {
  auto n = net();
  return n && n->local_linked();
}

// False without a session, like local_linked().
bool EngineOutside::any_remote_linked() {
  auto n = net();
  return n && n->any_remote_linked();
}

// Ownership is nested: the session owns the hooks, and the hooks take over the reference to the
// host that is moved in here.
std::unique_ptr<Session> engine_session(links::HostPtr ref) {
  return std::make_unique<Session>(std::make_unique<EngineHooks>(std::move(ref)));
}

}  // namespace bv_engine::session
