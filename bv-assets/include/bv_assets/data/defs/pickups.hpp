// The pick-up records: the power-up pad definition, one row of the weapon roll, and the
// pick-ups file data/pickups.ron that holds both lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

// A power-up pad.
// The record's own fields come next; until then it has the members every definition has.
struct PowerUpDef {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "PowerUpDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PowerUpDef;
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const PowerUpDef&) const = default;
};

// One row of the weapon roll: a cartridge a weapon pad may hand out, the sound played when it
// is picked up, and its weight in the draw (1 when left out, read by the game data tables).
struct PowerUpWeapon {
  std::string projectile;  // a ProjectileDef
  std::string sound;
  std::optional<std::uint32_t> weight;

  static constexpr std::string_view record_name = "PowerUpWeapon";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PowerUpWeapon;
    return std::tuple{field("projectile", &R::projectile, required),
                      field("sound", &R::sound, required), field("weight", &R::weight)};
  }
  bool operator==(const PowerUpWeapon&) const = default;
};

struct Def;

// data/pickups.ron: the power-up definitions and the weapon roll. Both keys are required.
// Def is defined in data/defs.hpp, which includes this header: include that one to use it.
struct PickupsFile {
  std::vector<Def> pickups;
  std::vector<PowerUpWeapon> weapons;

  static constexpr std::string_view record_name = "PickupsFile";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PickupsFile;
    return std::tuple{field("pickups", &R::pickups, required),
                      field("weapons", &R::weapons, required)};
  }
};

}  // namespace bv_assets::data::defs
