// Bot tuning read from a "TankAiDef".
#pragma once

#include "bv_game/fields.hpp"

#include <cstdint>
#include <string>

namespace bv_game::ai {

struct TankAiParams {
  std::string name;
  float home_range = 1000.0f;
  float target_range = 200.0f;
  float disengage_range = 400.0f;
  float aim = 0.5f;             // degrees of aim error at full wobble
  float aim_speed = 0.5f;
  float trigger_happy = 0.8f;   // degrees
  float long_shot_scale = 4.0f;
  float flee_damage = 0.5f;
  int32_t flee_on_time = 8000;  // milliseconds
  int32_t flee_off_time = 10000;
  int32_t scan_delay = 1500;
  float snipe_weight = 1.0f;
  float ram_weight = 1.0f;
  float flank_weight = 1.0f;
  float back_weight = 1.0f;
  float oc_weight = 2.0f;
  float revenge_weight = 1.0f;
  bool follow = true;

  static TankAiParams from_fields(const fields::Fields& f);

  // All fields equal, the name included; a not-a-number field never compares equal.
  bool operator==(const TankAiParams&) const = default;
};

}  // namespace bv_game::ai
