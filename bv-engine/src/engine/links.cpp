/*
 * Carries the shell's requests to the rules server and to the client glue, both reached through
 * the host in a shared reference. The glue is looked up anew for each request; without it a
 * request does nothing and a query gives a neutral answer. The launch methods work in two steps:
 * the rules start the game inside with_server and return the local player's details, then launch
 * connects that player once with_server has returned. wire_shell gives the shell its link and must
 * run before the shell can use any of this.
 */
#include "bv_engine/engine/links.hpp"

#include "bv_engine/client/connection.hpp"
#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/client/game.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/defs.hpp"

namespace bv_engine::links {

namespace rules = bv_gameplay::server;
using server::Bridge;

// The ids of the in-process connection's ends.
constexpr server::ConnId kLocalClientEnd = 1;
constexpr server::ConnId kLocalServerEnd = 2;

// Not cached, so a host that is set or cleared later is noticed at the next call. Callers must
// test for null; ref_ itself has to be valid.
server::ServerGlue* RulesLink::glue() { return ref_->host ? server::glue_of(ref_->host->server) : nullptr; }

// The glue can exist while no server is in its slot, so both are tested.
bool RulesLink::server_in_slot() {
  auto* g = glue();
  return g && g->server_present();
}

bool RulesLink::campaign() {
  auto* g = glue();
  // Presence is tested first, so the setup is not read when the slot is empty; that case counts as
  // no campaign.
  return g && g->server_present() && g->server_for_read().setup.is_solo_campaign();
}

void RulesLink::set_campaign(bool on) {
  if (auto* g = glue()) g->server_for_change().setup.solo_campaign = on;
}

void RulesLink::set_target_practice(bool on) {
  if (auto* g = glue()) g->server_for_change().setup.target_practice = on;
}

void RulesLink::clear_rotation() {
  if (auto* g = glue()) g->server_for_change().setup.rotation.clear();
}

void RulesLink::set_ai_control(bool on) {
  if (auto* g = glue()) g->server_for_change().setup.player_ai = on;
}

std::pair<bool, bool> RulesLink::listen_flags() {
  auto* g = glue();
  if (!g) return {false, false};
  const auto& setup = g->server_for_read().setup;
  // The order is scrum, then teams; callers that unpack the pair depend on it.
  return {setup.scrum, setup.teams};
}

// Nothing means there is no glue to ask, which differs from false, a session that is not
// networked.
std::optional<bool> RulesLink::multiplayer() {
  auto* g = glue();
  if (!g) return std::nullopt;
  return g->server_for_read().session.networked;
}

std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> RulesLink::campaign_position() {
  auto* g = glue();
  // Both halves are empty here. Otherwise the level number comes first and the levels played
  // second.
  if (!g) return {};
  const auto& s = g->server_for_read();
  return {s.solo.level_number, s.solo.levels_played};
}

void RulesLink::create_server(std::string_view mission) {
  if (auto* g = glue())
    g->with_server(*ref_->host, [&](rules::Server& s, Bridge& b) { s.create_server(b, false, mission); });
}

// With no_ai_control the flag is written after connecting, so false is what remains even if the
// connection changed it. Without it player_ai is left as it was.
void RulesLink::launch(const rules::LocalConnect& local, bool no_ai_control) {
  connect_local(local.name, local.team, local.tank);
  if (!no_ai_control) return;
  // The connection may call into the rules; they must be back in their slot afterwards.
  if (auto* g = glue()) g->server_for_change().setup.player_ai = false;
}

void RulesLink::launch_listen(std::string_view mission, bool scrum, bool teams) {
  auto* g = glue();
  if (!g) return;
  // Only the start of the game runs inside with_server. Connecting waits for its return, since
  // that may call into the rules again. An empty result means there is no player to connect.
  const auto local = g->with_server(
      *ref_->host, [&](rules::Server& s, Bridge& b) { return s.launch_listen(b, mission, scrum, teams); });
  if (local) launch(*local, false);
}

void RulesLink::launch_campaign() {
  auto* g = glue();
  if (!g) return;
  const auto local = g->with_server(*ref_->host, [](rules::Server& s, Bridge& b) { return s.launch_campaign(b); });
  // Passing true switches player_ai off once the player is connected; launch_listen passes false
  // and keeps the setting.
  if (local) launch(*local, true);
}

void RulesLink::launch_target_practice() {
  auto* g = glue();
  if (!g) return;
  const auto local =
      g->with_server(*ref_->host, [](rules::Server& s, Bridge& b) { return s.launch_target_practice(b); });
  if (local) launch(*local, true);
}

void RulesLink::next_round() {
  if (auto* g = glue()) g->with_server(*ref_->host, [](rules::Server& s, Bridge& b) { s.next_round(b); });
}

void RulesLink::apply_solo_scales(const shell::LevelScales& scales) {
  if (auto* g = glue())
    g->with_server(*ref_->host, [&](rules::Server& s, Bridge& b) {
      // The three scales are passed by position: damage, armor, fire.
      s.solo.apply_scales(b, scales.damage_scale, scales.armor_scale, scales.fire_scale);
    });
}

bool RulesLink::local_mapped() {
  auto* g = glue();
  if (!g) return false;
  const auto end = g->outside().local_client_end();
  // Needs more than an open connection: the server glue must also know a client for the local end.
  // local_live asks only for the two ends, so it can be true while this is still false.
  return end && g->client_of_conn(*end);
}

bool RulesLink::local_live() {
  auto* g = glue();
  return g && g->outside().local_client_end() && g->outside().local_server_end();
}

void RulesLink::connect_local(std::string_view name, std::string_view team, std::string_view tank) {
  auto* g = glue();
  if (!g) return;
  // With a network session the local player joins through its facade, like a remote one.
  if (auto* session = session::session_of(ref_->host->net)) {
    // The views are copied into strings of their own, so the callers' text need not outlive the
    // call.
    session->connect_local(ref_->host->log, ref_->host->start, {std::string(name), std::string(team), std::string(tank)});
    return;
  }
  // A second launch replaces the earlier local player.
  if (ref_->local_client) g->connection_removed(*ref_->host, *ref_->local_client);
  // Every in-process launch uses the same ids, 1 and 2. On a second launch the client on
  // connection 1 is therefore removed above before connected announces 1 again. Both ends are
  // stored first, so code that connected calls and that reads ref_ finds the new values.
  ref_->local_client = kLocalClientEnd;
  ref_->local_server = kLocalServerEnd;
  g->connected(*ref_->host, kLocalClientEnd, {std::string(name), std::string(team), std::string(tank)});
}

void RulesLink::connect_to(std::string_view address, std::string_view password, std::string_view name,
                           std::string_view team) {
  // Joining a remote server needs the network session; without one there is nothing to join.
  if (!ref_->host) return;
  if (auto* session = session::session_of(ref_->host->net)) {
    (void)session->connect(ref_->host->log, ref_->host->start, address, password, name, team);
  }
}

namespace {

// The host's client glue; none without a host or with another client part.
client::Client* client_glue(const HostPtr& ref) { return ref->host ? client::client_of(*ref->host) : nullptr; }

// Integer is tried first, then float; a value that is neither goes over as text, so there is
// always a result.
client::ClientGlue::Val client_val(const shell::VarValue& value) {
  using Val = client::ClientGlue::Val;
  if (const auto* i = value.as_int()) return Val::Int(*i);
  if (const auto* f = value.as_float()) return Val::Float(*f);
  return Val::Text(value.as_string());
}

}  // namespace

void RulesLink::set_password(std::string_view password) {
  if (auto* c = client_glue(ref_)) c->glue.password = std::string(password);
}

void RulesLink::set_time_scale(const shell::VarValue& value) {
  if (auto* c = client_glue(ref_)) c->glue.time_scale = client_val(value);
}

std::uint8_t RulesLink::return_content() {
  const auto* c = client_glue(ref_);
  // kNoContent stands in when there is no client glue, so callers need no separate check.
  return c ? c->glue.return_content : client::kNoContent;
}

void RulesLink::set_return_content(std::uint8_t content) {
  if (auto* c = client_glue(ref_)) c->glue.return_content = content;
}

void RulesLink::disconnect() {
  if (auto* c = client_glue(ref_)) client::connection::disconnect(*c);
}

void RulesLink::show_lives(std::string_view text) {
  auto* c = client_glue(ref_);
  // The text is dropped, not kept for later, while lives_hud is off.
  if (c && c->glue.lives_hud) c->state.solo.show_lives(text);
}

bool RulesLink::music() {
  const auto* c = client_glue(ref_);
  return c && c->glue.music;
}

void RulesLink::client_disconnected() {
  if (auto* c = client_glue(ref_)) {
    c->state.disconnected();
    // Cleared so that a request made on the old connection does not count for the next one.
    c->glue.map_list_requested = false;
  }
}

void RulesLink::switch_to_shell_resolution() {
  if (auto* c = client_glue(ref_)) client::connection::switch_to_shell_resolution(*c);
}

void RulesLink::declare_detail(bv_shell::prefs::Prefs& /*prefs*/, std::uint8_t /*level*/) {
  // The client glue's preference store is the shell's, and it reads the level from it.
  if (auto* c = client_glue(ref_)) client::game::declare_detail(*c);
}

void wire_shell(shell::Shell& shell, const HostPtr& ref) {
  // Replaces any link the shell held before. The two readers below capture nothing, so they do not
  // depend on the lifetime of ref.
  shell.link = std::make_unique<RulesLink>(ref);
  shell.read_meta = [](const fs::GameFs& files, std::string_view path) { return mission::mission_meta(files, path); };
  shell.read_levels = [](const fs::GameFs& files) { return server::defs::splevels_table(files.root()); };
}

}  // namespace bv_engine::links
