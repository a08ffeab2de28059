// Angle helpers shared by the game step, the views and the cameras.
#pragma once

#include <cmath>
#include <numbers>

namespace bv_engine::game::angles {

// The angle in [-pi, pi).
inline float wrap(float a) noexcept {
  constexpr float kPi = std::numbers::pi_v<float>;
  float r = std::fmod(a + kPi, 2.0f * kPi);
  if (r < 0.0f) r += 2.0f * kPi;
  return r - kPi;
}

}  // namespace bv_engine::game::angles
