// The network session inside the engine: what the session asks of the engine (the rules-server
// glue, the client glue, the preferences and the game data) and what the rules ask of the
// network and the shell. Both reach the engine host through the engine's host reference, so
// they keep working after the engine moves.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_engine/host/host_ref.hpp"
#include "bv_engine/session/shell_outside.hpp"
#include "bv_engine/session/outside.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/glue.hpp"

namespace bv_engine::session {

// The session's hooks over the engine: rules-server events go to the host's ServerGlue,
// connection callbacks, local server messages, pings, scores and the lag icon to the host's
// client glue when its client part is one. Without either part the calls do what the null hooks
// do.
class EngineHooks final : public Host {
 public:
  explicit EngineHooks(links::HostPtr ref) : ref_(std::move(ref)) {}

  std::optional<std::string> connect_request(std::string_view address) override;
  void connected(std::uint32_t id, const std::vector<std::string>& args) override;
  void dropped(std::uint32_t id) override;
  void connection_removed(std::uint32_t id) override;
  void client_cmd_from(std::uint32_t id, const bv_gameplay::msg::ClientCmd& cmd) override;
  void defs_done(std::uint32_t id, std::string_view seq) override;
  void replicas_done(std::uint32_t id) override;
  std::optional<std::uint32_t> rules_client(std::uint32_t id) override;
  std::optional<std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>> scores(bool due) override;
  void client_callback(std::optional<std::uint32_t> to, const Queued::Callback& cb) override;
  void local_link_up() override;
  void to_local_client(const bv_gameplay::msg::ServerMsg& msg) override;
  void local_pings(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pings) override;
  void local_scores(const std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>& entries) override;
  void set_lag_icon(std::uint32_t id, bool on) override;
  std::string pref(std::string_view key) override;
  std::vector<bv_net::lan::ModRef> gameplay_mods() override;
  std::uint64_t data_fingerprint() override;
  std::uint32_t def_count() override;
  std::optional<bv_net::server_desc::RulesView> rules_view() override;

 private:
  host::EngineHost* host() const { return ref_->host; }
  // The host's rules-server glue; null without one.
  server::ServerGlue* glue() const;

  links::HostPtr ref_;
};

// The rules' services of an engine that hosts a network session: preferences, player data,
// campaign and missions through the shell; connections through the session (remote clients over
// UDP, the local player through the facade's queue); the local HUD commands and scores as the
// shell link hands them on.
//
// The rules know the local player by the facade's server end, so that id is the glue's "local
// client end" here.
class EngineOutside final : public server::Outside {
 public:
  explicit EngineOutside(links::HostPtr ref) : ref_(ref), shell_(std::move(ref)) {}

  bv_shell::prefs::Prefs& prefs() override { return shell_.prefs(); }
  std::string selected_player_stat(std::string_view stat) override { return shell_.selected_player_stat(stat); }
  void offer_high_score(double score) override { shell_.offer_high_score(score); }
  std::vector<bv_shell::catalog::MissionInfo> missions() override { return shell_.missions(); }
  std::optional<server::rules::state::CampaignStep> next_sp_mission(bool restart) override {
    return shell_.next_sp_mission(restart);
  }
  const std::vector<bv_shell::solo::SpLevel>* campaign_table() override { return shell_.campaign_table(); }

  std::optional<server::ConnId> local_client_end() override;
  std::optional<server::ConnId> local_server_end() override;
  bool is_remote(server::ConnId id) override;
  std::optional<std::string> address(server::ConnId id) override;
  void send(server::ConnId id, const bv_gameplay::msg::ServerMsg& msg) override;
  void play_sound(server::ConnId id, std::string_view profile, std::optional<bv_assets::math::Vec3> pos) override;
  bool transmit_defs(server::ConnId id, std::string_view sequence) override;
  void start_replication(server::ConnId id, std::string_view mission) override;
  void reset_replication(server::ConnId id) override;
  void set_control(server::ConnId id, EntityId entity) override;
  bool remove_remote(server::ConnId id, std::string_view reason) override;
  void delete_conn(server::ConnId id) override;
  void ban(std::string_view guid, std::string_view address, std::uint64_t until) override;
  void allow_connections(bool on) override;
  void set_heartbeat(bool on) override;
  void set_port_override(std::uint16_t port) override;
  void manifest_entry(std::string_view path) override;
  void set_loss_lag(server::ConnId id, double loss, double lag_ms) override;
  void set_server_loss_lag(double loss, double lag_ms) override;
  bool local_linked() override;
  bool any_remote_linked() override;

  // The in-process server's HUD commands and scores go where the shell link sends them.
  void local_hud(const bv_gameplay::msg::HudMsg& msg) override { shell_.local_hud(msg); }
  void set_kda(const std::vector<std::pair<server::ClientId, server::rules::combat::Kda>>& entries,
               bool full) override {
    shell_.set_kda(entries, full);
  }

 private:
  // The session's network operations while the host has a session; none otherwise.
  std::optional<NetOutside> net();

  links::HostPtr ref_;
  ShellOutside shell_;
};

// The engine's own session: the hooks above over `ref`.
std::unique_ptr<Session> engine_session(links::HostPtr ref);

}  // namespace bv_engine::session
