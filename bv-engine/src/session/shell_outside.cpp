/*
 * Answers the rules' requests to the world outside them from the engine host and its shell. The
 * host is read from ref_ on each call, so it may be absent at one call and present at the next.
 * Calls that need the shell go through host() and otherwise return an empty answer or do nothing.
 */
#include "bv_engine/session/shell_outside.hpp"

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/server/defs.hpp"

namespace bv_engine::session {

namespace rules = bv_gameplay::server;

void ShellOutside::local_hud(const bv_gameplay::msg::HudMsg& message) {
  if (ref_->host) client::local_hud(ref_->host->client, message);
}

void ShellOutside::set_kda(const std::vector<std::pair<server::ClientId, rules::combat::Kda>>& entries, bool full) {
  if (ref_->host) client::set_kda(ref_->host->client, entries, full);
}

// A host without a shell part counts as none, which is what lets the callers use shell::of without
// a test.
host::EngineHost* ShellOutside::host() {
  auto* h = ref_->host;
  return h && h->shell.part() ? h : nullptr;
}

bv_shell::prefs::Prefs& ShellOutside::prefs() {
  if (auto* h = host()) return shell::of(h->shell).prefs;
  // A reference must be returned, so the base class supplies the preferences when there is no
  // shell.
  return Outside::prefs();
}

std::string ShellOutside::selected_player_stat(std::string_view stat) {
  auto* h = host();
  if (!h) return {};
  // The stat is looked up for the player last selected in the preferences.
  const std::string player = shell::of(h->shell).prefs.get("players.lastSelection");
  std::string value = shell::player_record(shell::of(h->shell), player, stat);
  // The shell's "unknown" mark is no value for the rules.
  if (value == "---") value.clear();
  return value;
}

void ShellOutside::offer_high_score(double score) {
  if (auto* h = host()) shell::offer_high_score(shell::of(h->shell), h->fs, h->log, score);
}

std::vector<bv_shell::catalog::MissionInfo> ShellOutside::missions() {
  auto* h = host();
  if (!h) return {};
  return shell::missions(shell::of(h->shell), h->fs, h->log);
}

std::optional<rules::state::CampaignStep> ShellOutside::next_sp_mission(bool restart) {
  auto* h = host();
  if (!h) return std::nullopt;
  const auto next = shell::next_sp_mission(shell::of(h->shell), h->fs, h->log, restart);
  if (!next) return std::nullopt;
  return rules::state::CampaignStep{next->path, server::solo_level(next->level), next->index, next->advanced};
}

const std::vector<bv_shell::solo::SpLevel>* ShellOutside::campaign_table() {
  auto* h = host();
  if (!h) return nullptr;
  auto& cached = shell::of(h->shell).levels;
  // Points into the shell's own cache and loads nothing: null until the levels are there, and
  // valid only as long as that cache stays unchanged.
  return cached ? &*cached : nullptr;
}

}  // namespace bv_engine::session
