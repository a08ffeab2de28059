// The rules' part of each world step, for the game step to call after the world moved.
#pragma once

#include <vector>

#include <bv_game/ids.hpp>
#include <bv_gameplay/server/combat.hpp>

#include "bv_engine/host/access.hpp"

namespace bv_engine::server {

// Counts the step's hits and kills and publishes a changed scoreboard, then keeps the health
// floor on the live game's pads (not in a solo campaign). `switched`: the pads whose power-up
// came back during the step.
void after_world_step(host::RulesAccess host, const std::vector<bv_gameplay::server::combat::KdaEvent>& events,
                      const std::vector<bv_game::TriggerId>& switched);

}  // namespace bv_engine::server
