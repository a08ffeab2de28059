// The engine's side of the boot sequence: its setup over the shell (settings, players, menus),
// the window's canvas, the mission paths and the in-process rules server's start-up settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bv_engine/boot/boot.hpp"
#include "bv_engine/host/host_ref.hpp"

namespace bv_engine::boot {

class EngineSetup final : public Setup {
 public:
  // `test`: the first game argument asked for the rules server's test flag.
  EngineSetup(links::HostPtr ref, bool test) : ref_(std::move(ref)), test_(test) {}

  std::optional<std::string> load_settings() override;
  void apply_settings_file(std::string_view path) override;
  void load_players() override;
  void init_menu() override;
  void create_canvas(std::string_view name) override;
  std::optional<std::string> game_relative(std::string_view mission) override;
  void set_dedicated(bool on) override;
  void set_game_mode(std::string_view code) override;
  // Launches the rules server's dedicated game on the mission and, when the host's network part
  // is a session, opens the server for connections.
  void launch_dedicated(std::string_view mission) override;
  bool test_flag() override { return test_; }

 private:
  // The host when it has the engine's shell.
  host::EngineHost* shell_host() const;

  links::HostPtr ref_;
  bool test_;
};

}  // namespace bv_engine::boot
