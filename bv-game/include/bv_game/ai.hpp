// Bot tuning read from a "TankAiDef".
#pragma once

#include "bv_game/fields.hpp"

#include <bv_assets/data/defs/tank.hpp>

#include <string>

namespace bv_game::ai {

// The driver's values (keys and defaults: TankAiTuning) and its name.
struct TankAiParams : bv_assets::data::defs::TankAiTuning {
  std::string name;

  static TankAiParams from_fields(const fields::Fields& f);

  // All fields equal, the name included; a not-a-number field never compares equal.
  bool operator==(const TankAiParams&) const = default;
};

}  // namespace bv_game::ai
