// A tank's drawn pose for one frame: the corpse's shake, flip and death animation, the turret's
// yaw and the gun's pitch, the road wheels rolling with the treads, and the firing animation.
#pragma once

#include <array>
#include <string_view>

#include <bv_assets/dts.hpp>
#include <bv_game/vehicle.hpp>
#include <bv_render/render/dynamic.hpp>

#include "bv_engine/game/sim.hpp"

namespace bv_engine::scene {

// The road wheels: node name and whether the left tread drives it, in the order of the tread
// rig's radii (inner right-front, right-rear, left-rear, left-front, then the outer ones).
struct Wheel {
  std::string_view node;
  bool left = false;
};
inline constexpr std::array<Wheel, 8> kWheels{{{"inner_RF_rot", false},
                                               {"inner_RR_rot", false},
                                               {"inner_LR_rot", true},
                                               {"inner_LF_rot", true},
                                               {"outer_RF_rot", false},
                                               {"outer_RR_rot", false},
                                               {"outer_LR_rot", true},
                                               {"outer_LF_rot", true}}};

// Poses the tank's instance, whose transform is already the tank's drawn pose at `alpha`: node
// overrides and object visibility are appended, and a corpse's transform shakes or flips.
void pose_tank(const game::GameSim& game, const bv_game::vehicle::Tank& tank, const bv_assets::dts::Shape& shape,
               bv_render::render::dynamic::DynamicInstance& instance, float alpha);

}  // namespace bv_engine::scene
