// Collisions of a moving tank with the other tanks and the static objects, and the push that
// separates tanks standing in one place. The tank step calls these on the tank it steps, which
// the world's list holds marked removed meanwhile, so the searches pass it over.
#pragma once

#include "bv_game/geom.hpp"
#include "bv_game/vehicle.hpp"

namespace bv_game::world {
class World;
}

namespace bv_game::collide {

using geom::Mat3;
using geom::Vec3;
using vehicle::Tank;

// Moves the tank apart from live, unfaded tanks whose hull centre lies within both flat radii
// of its own: half the overlap, at most 0.25 units per tank, summed over the others.
void separate(world::World& world, Tank& tank);

// Keeps the tank's move from (`prev_position`, `prev_rotation`) to its current pose out of
// other tanks and statics: the tank is put back at the last free eighth of the move and the
// contact just beyond it answers with an impulse (a hard hit between tanks may knock a flag
// loose). False when the tank stays at the previous pose.
bool check_collisions(world::World& world, Tank& tank, Vec3 prev_position, const Mat3& prev_rotation);

// The collision part of the tank step: check_collisions over the step's move; when even its
// first eighth is blocked, a move of the position alone along the velocity is tried before
// the tank is stopped (velocity and springs cleared).
void resolve_move(world::World& world, Tank& tank, Vec3 start_position, const Mat3& start_rotation);

}  // namespace bv_game::collide
