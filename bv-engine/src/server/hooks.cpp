/*
 * Answers the simulation step's questions about the rules and passes its events on to the rules
 * server. Each hook first fetches the glue from the server part and falls back to a default, an
 * empty result or no action when there is none. Queries read the glue or its outside directly,
 * whereas the game events run inside with_server, which supplies the server and the bridge.
 */
#include "bv_engine/server/hooks.hpp"

#include <limits>

#include "bv_engine/server/glue.hpp"
#include "bv_engine/server/health_packs.hpp"
#include "bv_engine/server/scoreboard.hpp"

namespace bv_engine::server {

const bv_shell::prefs::PrefValues& StepHooks::preferences(host::ServerPart& server) {
  auto* glue = server.part();
  return glue ? glue->outside().prefs().values() : bv_shell::prefs::default_prefs();
}

std::optional<game::tick::RulesState> StepHooks::rules(host::ServerPart& server) {
  const auto* glue = server.part();
  // The presence test has to come before server_for_read, which ends in fatal without a server.
  if (!glue || !glue->server_present()) return std::nullopt;
  const auto& setup = glue->server_for_read().setup;
  return game::tick::RulesState{setup.dedicated, setup.player_ai, setup.teams, setup.is_solo_campaign()};
}

// Goes from the local client's connection to the entity it controls. The result is empty without a
// local client, and also while that client controls nothing.
std::optional<EntityId> StepHooks::local_entity(host::ServerPart& server) {
  auto* glue = server.part();
  if (!glue) return std::nullopt;
  const auto end = glue->outside().local_client_end();
  if (!end) return std::nullopt;
  const auto it = glue->control.find(*end);
  if (it == glue->control.end()) return std::nullopt;
  return it->second;
}

// Gives one entry per controlling connection, in the map's order.
std::vector<EntityId> StepHooks::controlled_entities(host::ServerPart& server) {
  std::vector<EntityId> out;
  if (auto* glue = server.part())
    for (const auto& [conn, entity] : glue->control) out.push_back(entity);
  return out;
}

void StepHooks::materialize_pending(host::ServerPart& server, game::GameSim& sim) {
  if (auto* glue = server.part()) glue->materialize_pending(sim);
}

void StepHooks::health_packs(host::ServerPart& server, game::GameSim& sim,
                             std::span<const bv_game::TriggerId> switched) {
  auto* glue = server.part();
  if (!glue) return;
  // With no server present the game counts as not a campaign, so the health pack rule still
  // applies.
  const bool campaign = glue->server_present() && glue->server_for_read().setup.is_solo_campaign();
  health_packs::apply(glue->outside().prefs(), campaign, &sim, {switched.begin(), switched.end()});
}

void StepHooks::track(host::RulesAccess host, std::span<const game::tick::KdaEvent> events, std::int64_t) {
  // The events are copied from the span into the vector that scoreboard::track takes; the time
  // used there is the scheduler's.
  if (glue_of(host.server)) scoreboard::track(host, {events.begin(), events.end()});
}

void StepHooks::tank_destroyed(host::RulesAccess host, EntityId tank, std::optional<EntityId> killer) {
  if (auto* glue = glue_of(host.server))
    glue->with_server(host, [&](rules::Server& s, Bridge& b) { s.tank_destroyed(b, tank, killer); });
}

void StepHooks::pickup_entered(host::RulesAccess host, std::size_t pickup, EntityId pad, EntityId tank) {
  // The limit is checked before the narrowing below: position 65535 still fits, while 65536 would
  // wrap to 0 and name the first record.
  auto* glue = glue_of(host.server);
  // The pick-up tables hold at most 65536 records; a position past that names none.
  if (!glue || pickup > std::numeric_limits<std::uint16_t>::max()) return;
  const Bridge::PickupRef ref{static_cast<std::uint16_t>(pickup)};
  glue->with_server(host, [&](rules::Server& s, Bridge& b) { s.pickup_entered(b, ref, pad, tank); });
}

void StepHooks::ball_out_of_bounds(host::RulesAccess host, EntityId ball) {
  if (auto* glue = glue_of(host.server))
    glue->with_server(host, [&](rules::Server& s, Bridge& b) { s.ball_out_of_bounds(b, ball); });
}

void StepHooks::delete_tank(host::RulesAccess host, EntityId tank) {
  if (auto* glue = glue_of(host.server))
    glue->with_server(host, [&](rules::Server& s, Bridge& b) { s.delete_tank(b, tank); });
}

}  // namespace bv_engine::server
