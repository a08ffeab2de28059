// The engine's own links between its parts: the shell's way to the rules server (`RulesLink`)
// and the rules' way to the shell (`ShellOutside`). Both reach the engine host through a
// `HostRef`, which the engine points at its host whenever the host moves. The network parts of
// both keep their null form until a network session supplies them.
#pragma once

#include <memory>

#include "bv_engine/host/host.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::links {

// Where the engine's host lives now (null until an engine owns it), and the ends of the
// in-process local connection while no network session keeps them.
struct HostRef {
  host::EngineHost* host = nullptr;
  std::optional<server::ConnId> local_client;
  std::optional<server::ConnId> local_server;
};
using HostPtr = std::shared_ptr<HostRef>;

// The shell's link over the rules-server glue of the host. Without a network session the local
// player connects in-process: the connection's two ends get fixed ids and the client end is
// admitted to the rules at once.
class RulesLink : public shell::Link {
 public:
  explicit RulesLink(HostPtr ref) : ref_(std::move(ref)) {}

  bool server_in_slot() override;
  bool campaign() override;
  void set_campaign(bool on) override;
  void set_target_practice(bool on) override;
  void clear_rotation() override;
  void set_ai_control(bool on) override;
  std::pair<bool, bool> listen_flags() override;
  std::optional<bool> multiplayer() override;
  std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> campaign_position() override;
  void create_server(std::string_view mission) override;
  void launch_listen(std::string_view mission, bool scrum, bool teams) override;
  void launch_campaign() override;
  void launch_target_practice() override;
  void next_round() override;
  void apply_solo_scales(const shell::LevelScales& scales) override;
  bool local_mapped() override;
  bool local_live() override;
  void connect_local(std::string_view name, std::string_view team, std::string_view tank) override;
  void connect_to(std::string_view address, std::string_view password, std::string_view name,
                  std::string_view team) override;
  // The client glue's part of the link, over the host's client glue; the null answers without
  // one.
  void set_password(std::string_view password) override;
  void set_time_scale(const shell::VarValue& value) override;
  std::uint8_t return_content() override;
  void set_return_content(std::uint8_t content) override;
  void disconnect() override;
  void show_lives(std::string_view text) override;
  bool music() override;
  void client_disconnected() override;
  void switch_to_shell_resolution() override;
  void declare_detail(bv_shell::prefs::Prefs& prefs, std::uint8_t level) override;

 private:
  // The host's glue; none without a host or with another server part.
  server::ServerGlue* glue();
  // Connects the local player with the launch's connection texts, then clears the
  // AI-control switch when `no_ai_control`.
  void launch(const bv_gameplay::server::LocalConnect& local, bool no_ai_control);

  HostPtr ref_;
};

// The rules' services beyond the host, over the host's shell.
class ShellOutside final : public server::Outside {
 public:
  explicit ShellOutside(HostPtr ref) : ref_(std::move(ref)) {}

  bv_shell::prefs::Prefs& prefs() override;
  std::string selected_player_stat(std::string_view stat) override;
  void offer_high_score(double score) override;
  std::vector<bv_shell::catalog::MissionInfo> missions() override;
  std::optional<bv_gameplay::server::state::CampaignStep> next_sp_mission(bool restart) override;
  const std::vector<bv_shell::solo::SpLevel>* campaign_table() override;
  std::optional<server::ConnId> local_client_end() override { return ref_->local_client; }
  std::optional<server::ConnId> local_server_end() override { return ref_->local_server; }
  // The in-process server's HUD commands and scores go to the host's client glue.
  void local_hud(const bv_gameplay::msg::HudMsg& message) override;
  void set_kda(const std::vector<std::pair<server::ClientId, bv_gameplay::server::combat::Kda>>& entries,
               bool full) override;

 private:
  // The host when it has a shell.
  host::EngineHost* host();

  HostPtr ref_;
};

// Gives the shell its file readers (mission metadata, campaign table) and its link.
void wire_shell(shell::Shell& shell, const HostPtr& ref);

}  // namespace bv_engine::links
