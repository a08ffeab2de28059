// Pieces of the tank step that tests and the world step reach directly.
#pragma once

#include "bv_game/vehicle.hpp"

namespace bv_game::tank_step {

using vehicle::Move;

// A player's move reduced to what the network carries: turn and drive become -1, 0 or +1,
// the turret inputs are rounded to 65536 steps per full turn (wrapping past a half turn) and
// the reserved fields become 0; fire is kept.
Move quantise_move(const Move& move) noexcept;

}  // namespace bv_game::tank_step
