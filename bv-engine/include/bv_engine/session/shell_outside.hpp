// The rules' services beyond the host (preferences, player records, high scores, missions, the
// campaign table, the local player's HUD), over the host's shell and client glue.
#pragma once

#include "bv_engine/host/host.hpp"
#include "bv_engine/host/host_ref.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::session {

class ShellOutside final : public server::Outside {
 public:
  explicit ShellOutside(links::HostPtr ref) : ref_(std::move(ref)) {}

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

  links::HostPtr ref_;
};

}  // namespace bv_engine::session
