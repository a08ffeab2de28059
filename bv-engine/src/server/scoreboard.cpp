/*
 * Counts kills and deaths in the rules server and shows the result to a local player. track does
 * the counting first, then pushes the whole board if it changed.
 */
#include "bv_engine/server/scoreboard.hpp"

#include "bv_engine/server/glue.hpp"

namespace bv_engine::server::scoreboard {

void apply(ServerGlue* glue, const Entries& entries, bool full) {
  if (glue) glue->outside().set_kda(entries, full);
}

void track(host::RulesAccess host, const std::vector<bv_gameplay::server::combat::KdaEvent>& events) {
  auto* glue = glue_of(host.server);
  if (!glue) return;
  const auto now = static_cast<std::int64_t>(host.sched.now);
  glue->with_server(host, [&](rules::Server& s, Bridge& b) { s.count_kda(b, events, now); });
  // The checks come after the counting, so a return here skips only the display. The changed flag
  // then stays set.
  auto& out = glue->outside();
  // With a remote in the game the network session sends the scoreboard with its updates.
  if (!out.local_linked() || out.any_remote_linked() || !glue->server_present()) return;
  auto& board = glue->server_for_change().scoreboard;
  if (!board.changed) return;
  // Cleared before the push, so the same change is not shown again at the next step.
  board.changed = false;
  apply(glue, board.entries(), true);
}

}  // namespace bv_engine::server::scoreboard
