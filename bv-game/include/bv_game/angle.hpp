// Turret angles as the network carries them: a signed 16-bit count of 1/65536 turns. The tank
// step reduces a player's move to this form and the move codec sends it, both through these
// functions, so a move a client predicts with and the same move decoded by its server step a
// tank alike.
#pragma once

#include <cstdint>

namespace bv_game::angle {

// The count of an angle in radians: angle x 10430.3779296875 (the f32 nearest to 32768 / pi)
// in double precision, truncated toward zero, NaN giving 0, saturated to 64 bits, then wrapped
// to its low 16 bits taken as signed. The product of the f32 angle and that constant is exact
// in double precision, so the truncation never rounds up to the next step.
int16_t to_steps(float radians) noexcept;

// The angle of a count: steps x 9.58738019107841e-05 (the f32 nearest to pi / 32768).
float from_steps(int16_t steps) noexcept;

// An angle reduced to its count and back: toward zero to a whole step, wrapping past a half
// turn (3.15 becomes about -3.133).
float quantise(float radians) noexcept;

}  // namespace bv_game::angle
