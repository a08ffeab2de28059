// Keeps a minimum number of health pick-ups on the map in games that are not a campaign: after
// each world step the rules' health-floor rule may switch power-up pads between the health and
// the weapon pick-up.
#pragma once

#include <vector>

#include <bv_game/ids.hpp>
#include <bv_shell/prefs.hpp>

#include "bv_engine/game/sim.hpp"

namespace bv_engine::server::health_packs {

// `switched`: the pads whose power-up came back during this step. A pad takes part when it is
// a plain power-up pad whose pick-up is "Heal" or "TestPowerup" (ASCII case ignored) and an
// entity stands for it; it counts as a health pack when its pick-up's kind is "health".
void apply(const bv_shell::prefs::Prefs& prefs, bool in_campaign, game::GameSim* game,
           const std::vector<bv_game::TriggerId>& switched);

}  // namespace bv_engine::server::health_packs
