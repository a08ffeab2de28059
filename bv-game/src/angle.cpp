/*
 * Converts angles between radians and signed 16-bit steps, 65536 to a full turn.
 */
#include "bv_game/angle.hpp"

#include <bv_base/convert.hpp>

namespace bv_game::angle {

namespace {

constexpr double kRadiansToSteps = 10430.3779296875;
constexpr float kStepsToRadians = 9.58738019107841e-05f;

}  // namespace

int16_t to_steps(float radians) noexcept {
  const auto steps = bv_base::convert::sat_cast<int64_t>(static_cast<double>(radians) * kRadiansToSteps);
  // The count wraps like the 16 bits that carry it.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(steps)));
}

float from_steps(int16_t steps) noexcept { return static_cast<float>(steps) * kStepsToRadians; }

// The result stays within about half a turn of zero: 4.71 radians, about 49152 steps, wraps to
// about -16384 and returns as about -1.57.
float quantise(float radians) noexcept { return from_steps(to_steps(radians)); }

}  // namespace bv_game::angle
