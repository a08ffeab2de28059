/*
 * Keeps a minimum number of health packs on the map outside the solo campaign. It collects the
 * health and weapon pads of the simulation as spots, lets the shared floor rule decide, and writes
 * the decisions back as new definitions.
 */
#include "bv_engine/server/health_packs.hpp"

#include <algorithm>
#include <variant>

#include <bv_base/text.hpp>
#include <bv_gameplay/server/health_floor.hpp>

namespace bv_engine::server::health_packs {

namespace floor = bv_gameplay::server::health_floor;
using bv_base::text::iequals;

void apply(const bv_shell::prefs::Prefs& prefs, bool in_campaign, game::GameSim* game,
           const std::vector<bv_game::TriggerId>& switched) {
  // A wanted count of zero turns the rule off, as do a campaign and a missing simulation.
  if (in_campaign || !game) return;
  const auto wanted = static_cast<std::uint32_t>(prefs.values().min_health_packs);
  if (wanted == 0) return;
  std::vector<floor::Spot> spots;
  for (const auto& pad : game->world.triggers) {
    if (!std::holds_alternative<bv_game::pads::PowerUp>(pad.kind)) continue;
    const auto& power_up = pad.power_up();
    if (!iequals(power_up.name, floor::kHealthPad) && !iequals(power_up.name, floor::kWeaponPad)) continue;
    const auto* entity = game->entities.of_trigger(pad.id);
    // A pad without an entity is skipped, since the change could not be applied to it.
    if (!entity) continue;
    floor::Spot spot;
    spot.entity = entity->id;
    spot.position = pad.transform.translation;
    spot.on = pad.on;
    // The pad's name only admits it to the list; whether it holds health now depends on its
    // current kind.
    spot.health = iequals(power_up.kind, "health");
    spot.just_on = std::find(switched.begin(), switched.end(), pad.id) != switched.end();
    spots.push_back(spot);
  }
  // Changes are applied after the scan is complete, so set_def never runs while the triggers are
  // being walked.
  for (const auto& change : floor::rule(wanted, std::move(spots))) game->set_def(change.entity, change.def);
}

}  // namespace bv_engine::server::health_packs
