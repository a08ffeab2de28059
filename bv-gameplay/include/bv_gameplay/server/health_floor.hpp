// The health-floor rule: keeps a minimum number of live health pads on the map by turning
// power-up pads between weapon and health pick-ups after each world step of a hosted game.
//
// A pure function of the pads handed in; it reads no server state and calls no host.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "bv_assets/math.hpp"
#include "bv_gameplay/entity.hpp"

namespace bv_gameplay::server::health_floor {

// The pick-up definitions the rule hands out.
inline constexpr std::string_view kHealthPad = "Heal";
inline constexpr std::string_view kWeaponPad = "TestPowerup";

struct Spot {
  entity::EntityId entity{};
  bv_assets::math::Vec3 position;
  bool on = false;       // holds its power-up now
  bool health = false;   // its pick-up's kind is "health"
  bool just_on = false;  // its power-up came back during this step
};

struct Change {
  entity::EntityId entity{};
  std::string_view def;  // kHealthPad or kWeaponPad
  friend bool operator==(const Change&, const Change&) = default;
};

// The pads that must change pick-up, in the order they must change. Never leaves fewer than
// one pad that is not a health pad; prefers pads whose power-up just came back, then pads far
// from the other health pads.
std::vector<Change> rule(std::uint32_t wanted, std::vector<Spot> spots);

}  // namespace bv_gameplay::server::health_floor
