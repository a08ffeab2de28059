/*
 * Runs the rules work that follows a world step: the step's kill events go to the scoreboard, then
 * the health pack rule is applied.
 */
#include "bv_engine/server/step.hpp"

#include "bv_engine/server/glue.hpp"
#include "bv_engine/server/health_packs.hpp"
#include "bv_engine/server/scoreboard.hpp"

namespace bv_engine::server {

void after_world_step(host::RulesAccess host, const std::vector<bv_gameplay::server::combat::KdaEvent>& events,
                      const std::vector<bv_game::TriggerId>& switched) {
  auto* glue = glue_of(host.server);
  if (!glue) return;
  scoreboard::track(host, events);
  const bool campaign = glue->server_present() && glue->server_for_read().setup.is_solo_campaign();
  // An absent simulation is passed as null, which health_packs::apply accepts by doing nothing.
  health_packs::apply(glue->outside().prefs(), campaign, host.play.sim ? &*host.play.sim : nullptr, switched);
}

}  // namespace bv_engine::server
