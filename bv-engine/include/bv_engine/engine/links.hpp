// The shell's way to the rules server (`RulesLink`), which the engine gives its shell. It reaches
// the engine host through a `HostRef`, which the engine points at its host whenever the host
// moves. Its network part keeps the null form until a network session supplies it.
#pragma once

#include <memory>

#include "bv_engine/host/host.hpp"
#include "bv_engine/host/host_ref.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::links {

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

// Gives the shell its file readers (mission metadata, campaign table) and its link.
void wire_shell(shell::Shell& shell, const HostPtr& ref);

}  // namespace bv_engine::links
