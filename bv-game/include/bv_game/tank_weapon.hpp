// The last part of a tank's step: aiming and firing its weapon, running out of rounds, damage
// with death and play-area bounds, the corpse's ageing, brain ejection and the removal of a
// faded corpse. The tank step calls these in the order declared, right after the tank has met
// the world's flags; each sees what the previous one left.
#pragma once

#include "bv_game/vehicle.hpp"

#include <optional>

namespace bv_game::world {
class World;
}

namespace bv_game::tank_weapon {

using geom::Mat3;
using vehicle::Move;
using vehicle::Tank;

// The fire scale of the tank for this step: its parameters' fire_scale, raised for a bot whose
// target still exists by a factor growing with the target's distance along the axes (1 up
// close, 4 at 400 units, 10 beyond).
float fire_scale(const world::World& world, const Tank& tank);

// Turret and weapon, for a live tank with a move (`move` none: the step had no input): the
// turret follows the move from `start_rotation` (the hull rotation at the step's start); in a
// world that decides shots or predicts them, the weapon fires, dry-fires or waits for its
// reload, and an emptied weapon gives way to the kept one or the default one.
void weapon_step(world::World& world, Tank& tank, const std::optional<Move>& move,
                 const Mat3& start_rotation);

// In a world that decides outcomes, for a tank that is not a corpse: reports the kill of a tank
// whose damage reached its limit before this step (`Killed`), hurts a tank outside the play
// area or below the floor, repairs, and turns the killed tank into a corpse that drops its flag.
void damage_step(world::World& world, Tank& tank);

// Ages a corpse, ejects its brain once (when the world ejects brains) and marks a faded corpse
// of a tank no client drives as removed (when fades_out).
void corpse_step(world::World& world, Tank& tank);
// Whether corpse_step marks the tank removed: a corpse of a tank no client drives that has
// faded, in a world that decides outcomes.
[[nodiscard]] bool fades_out(const world::World& world, const Tank& tank);

// weapon_step, damage_step and corpse_step in this order.
void finish_step(world::World& world, Tank& tank, const std::optional<Move>& move,
                 const Mat3& start_rotation);

}  // namespace bv_game::tank_weapon
