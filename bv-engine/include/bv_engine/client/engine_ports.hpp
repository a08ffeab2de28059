// The engine's side of the client glue's ports: the screens over the shell, its canvas and
// preferences and the video mode; the rules over the in-process rules-server glue; the input
// maps over the host's action maps. Each reaches the host through a `links::HostPtr`, so it
// follows the host when the engine moves. `Wiring` owns them together with the sender and is
// also the canvas's effects on the client side.
//
// A host built with other parts (tests) answers as the null forms do: no shell, no rules
// server, no client glue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bv_gameplay/msg.hpp>
#include <bv_gameplay/server/combat.hpp>

#include "bv_engine/host/canvas.hpp"
#include "bv_engine/client/glue.hpp"
#include "bv_engine/client/ports.hpp"
#include "bv_engine/host/host_ref.hpp"

namespace bv_engine::client {

// The client glue of a host whose client part is a `Client`, pointed at the host's current
// place; null otherwise.
Client* client_of(host::EngineHost& host);

// What the in-process rules server hands the local client directly: its HUD commands and the
// scoreboard's kills, deaths and assists (all others forgotten when `full`). Nothing without the
// engine's client glue.
void local_hud(host::ClientPart& client, const bv_gameplay::msg::HudMsg& message);
void set_kda(host::ClientPart& client,
             const std::vector<std::pair<std::uint32_t, bv_gameplay::server::combat::Kda>>& entries, bool full);

class EngineScreens final : public Screens {
 public:
  explicit EngineScreens(links::HostPtr ref) : ref_(std::move(ref)) {}

  // The canvas content; kNoContent while nothing shows.
  Content content() override;
  void set_content(Content content) override;
  void show(Content content, std::string_view text) override;
  void push_dialog(Content dialog, std::uint8_t layer) override;
  void pop_dialog(Content dialog) override;
  bool cursor_on() override;
  bool shell_active() override;
  void set_pending(std::string text, std::uint8_t kind, bool leave_on_no) override;
  void set_loading_title(std::string text) override;
  void set_loading_phase(std::string text) override;
  void set_loading_progress(float progress) override;
  void quit() override;
  void quit_show() override;
  void request_help() override;
  void request_vote_menu() override;
  void set_mode(std::uint32_t width, std::uint32_t height, std::uint32_t depth, bool full_screen) override;
  // The shell's store; a store of this port's own without a shell.
  bv_shell::prefs::Prefs& prefs() override;
  void set_pref_val(std::string_view key, bv_shell::vars::VarValue value) override;
  void record_mp_game(double kills, double deaths) override;

 private:
  host::EngineHost* host() const { return ref_->host; }
  // The host when it has the engine's shell.
  host::EngineHost* shell_host() const;

  links::HostPtr ref_;
  bv_shell::prefs::Prefs own_prefs_;
};

class EngineRules final : public Rules {
 public:
  explicit EngineRules(links::HostPtr ref) : ref_(std::move(ref)) {}

  bool solo_campaign() override;
  bool target_practice() override;
  std::optional<std::uint32_t> destroy_server() override;
  void toggle_player_ai() override;

 private:
  links::HostPtr ref_;
};

class EngineInputMaps final : public InputMaps {
 public:
  explicit EngineInputMaps(links::HostPtr ref) : ref_(std::move(ref)) {}

  void new_map(std::string_view name) override;
  bool has_map(std::string_view name) override;
  void pop_map(std::string_view name) override;
  std::optional<std::string> bind(std::string_view map, const bv_gameplay::client::binds::Binding& binding,
                                  bool command, float scale) override;
  std::vector<Bound> dispatch(const InputEvent& event, bool global, bool stack) override;
  std::vector<Bound> take_held() override;

 private:
  links::HostPtr ref_;
};

// The client glue's ports and the canvas's effects on the client (pointer capture, the
// movement map, the play screen's wake-up). Installed as the canvas's effects: the canvas is
// declared before the client part in the host, so the ports outlive the client that uses them.
class Wiring final : public canvas::Effects {
 public:
  explicit Wiring(links::HostPtr ref, std::unique_ptr<Sender> sender)
      : net(std::move(sender)), screens(ref), rules(ref), input(ref), ref_(std::move(ref)) {}

  Ports ports() { return Ports{*net, screens, rules, input}; }

  // canvas::Effects
  bool capture_follows_cursor() override;
  void push_move_map() override;
  void pop_move_map() override;
  bool solo_campaign() override { return rules.solo_campaign(); }
  void play_wake(bool solo, std::uint64_t now) override;
  void end_game_opened() override;

  std::unique_ptr<Sender> net;
  EngineScreens screens;
  EngineRules rules;
  EngineInputMaps input;

 private:
  links::HostPtr ref_;
};

}  // namespace bv_engine::client
