// How a trigger pad's shape is animated in a frame: its image-list materials with their times,
// and what kind of pad it is, which decides the light it gives.
#pragma once

#include <cstdint>
#include <vector>

#include <bv_render/pose.hpp>

namespace bv_engine::gfx {

// The kinds of `TriggerAnim::light_kind`.
inline constexpr std::uint8_t kOverlayPad = 0;  // a pad's overlay shape: no light of its own
inline constexpr std::uint8_t kAmmoPad = 1;     // a power-up whose kind is "ammo"
inline constexpr std::uint8_t kPowerUpPad = 2;  // any other power-up
inline constexpr std::uint8_t kBoostPad = 3;

struct TriggerAnim {
  std::vector<bv_render::pose::IflTime> ifl;
  std::uint8_t light_kind = kOverlayPad;
};

}  // namespace bv_engine::gfx
