// The game step's way out on a host that runs the rules in-process: every hook goes to the
// rules-server glue (its guarded calls, the connections' controlled tanks, the pending tanks,
// the scoreboard and the health-pack floor). The network session's hooks keep their null form.
#pragma once

#include "bv_engine/tick/step.hpp"

namespace bv_engine::server {

using bv_gameplay::entity::EntityId;

class StepHooks : public game::tick::Hooks {
 public:
  const bv_shell::prefs::PrefValues& preferences(host::ServerPart& server) override;
  std::optional<game::tick::RulesState> rules(host::ServerPart& server) override;
  std::optional<EntityId> local_entity(host::ServerPart& server) override;
  std::vector<EntityId> controlled_entities(host::ServerPart& server) override;
  void materialize_pending(host::ServerPart& server, game::GameSim& sim) override;
  void health_packs(host::ServerPart& server, game::GameSim& sim,
                    std::span<const bv_game::TriggerId> switched) override;
  void track(host::RulesAccess host, std::span<const game::tick::KdaEvent> events, std::int64_t now_ms) override;
  void tank_destroyed(host::RulesAccess host, EntityId tank, std::optional<EntityId> killer) override;
  void pickup_entered(host::RulesAccess host, std::size_t pickup, EntityId pad, EntityId tank) override;
  void ball_out_of_bounds(host::RulesAccess host, EntityId ball) override;
  void delete_tank(host::RulesAccess host, EntityId tank) override;
};

}  // namespace bv_engine::server
