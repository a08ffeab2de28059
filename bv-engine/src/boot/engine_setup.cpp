/*
 * Carries out boot requests on the running engine: loading settings and players, opening the menu,
 * creating the canvas and launching a dedicated server. The methods reach the engine through one
 * shared host reference, and do nothing or return an empty optional while the host, or the shell
 * or server part they need, is absent. Settings and menu work goes to the shell functions,
 * dedicated-server work to the server glue.
 */
#include "bv_engine/boot/engine_setup.hpp"

#include <bv_gameplay/server/state.hpp>

#include "bv_engine/mission/mission.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_engine/boot/window_mode.hpp"

namespace bv_engine::boot {

// Returns the host only when its shell part exists too, so callers can use shell::of on the result
// without a second check.
host::EngineHost* EngineSetup::shell_host() const {
  auto* h = ref_->host;
  return h && h->shell.part() ? h : nullptr;
}

std::optional<std::string> EngineSetup::load_settings() {
  if (auto* h = shell_host()) return shell::load_settings(shell::of(h->shell), h->fs, h->log);
  return std::nullopt;
}

void EngineSetup::apply_settings_file(std::string_view path) {
  if (auto* h = shell_host()) shell::apply_settings_file(shell::of(h->shell), h->fs, h->log, path);
}

void EngineSetup::load_players() {
  if (auto* h = shell_host()) shell::load_players(shell::of(h->shell), h->fs, h->log);
}

void EngineSetup::init_menu() {
  if (auto* h = shell_host()) shell::init_menu(shell::of(h->shell), h->canvas, h->sched.now);
}

void EngineSetup::create_canvas(std::string_view name) {
  if (auto* h = shell_host())
    video::create_canvas(h->video, h->canvas, h->log, shell::of(h->shell).prefs.values(), h->client, name);
}

std::optional<std::string> EngineSetup::game_relative(std::string_view mission) {
  if (!ref_->host) return std::nullopt;
  auto path = mission::game_relative(ref_->host->fs.root(), mission);
  if (!path) return std::nullopt;
  return std::move(*path);
}

void EngineSetup::set_dedicated(bool on) {
  if (!ref_->host) return;
  if (auto* g = server::glue_of(ref_->host->server)) g->server_for_change().setup.dedicated = on;
}

void EngineSetup::set_game_mode(std::string_view code) {
  if (!ref_->host) return;
  if (auto* g = server::glue_of(ref_->host->server))
    g->server_for_change().setup.dedicated_mode = bv_gameplay::server::state::parse_dedicated_mode(code);
}

void EngineSetup::launch_dedicated(std::string_view mission) {
  auto* h = ref_->host;
  if (!h) return;
  auto* g = server::glue_of(h->server);
  if (!g) return;
  auto* session = session::session_of(h->net);
  // The session is optional: without one, the port and connection steps are skipped and the
  // mission still launches.
  if (session) {
    // The port first, as the launch would take it: with every port taken the server stops with
    // that error before it loads the mission.
    g->with_server(*h, [](server::rules::Server&, server::Bridge& b) {
      b.set_net_port(b.setting(server::Bridge::SettingId::Port));
      b.allow_connections(true);
    });
    // No server in the session after the port step means there is nothing to launch on, so the
    // mission is not loaded.
    if (!session->server) return;
  }
  g->with_server(*h, [mission](server::rules::Server& s, server::Bridge& b) { s.launch_dedicated(b, mission); });
  if (session) session->allow_connections(h->fs, h->log, true);
}

}  // namespace bv_engine::boot
