// Degrees to radians and back.
#pragma once

#include <numbers>

namespace bv_base::angle {

// The float is the factor every angle of the simulation is multiplied by (tank, weapon, bot and
// geometry arithmetic depend on it bit for bit); the doubles convert mission transform texts.
inline constexpr float kDegToRad = 0.017453292f;
inline constexpr double kDegToRadExact = std::numbers::pi / 180.0;
inline constexpr double kRadToDegExact = 180.0 / std::numbers::pi;

}  // namespace bv_base::angle
