// Aiming-reticle tuning read from a "ReticleDef".
#pragma once

#include "bv_game/fields.hpp"

#include <cstdint>
#include <string>

namespace bv_game::reticle {

struct ReticleParams {
  std::string name;
  std::string image;
  std::string spot_image;
  std::string ring_image;
  float size = 1.0f;
  float start_time = 0.5f;  // seconds
  float time_step = 0.5f;
  int32_t tick_count = 10;  // used up to 20
  float spacing_exponent = 1.0f;
  float smooth_near = 0.5f;
  float smooth_far = 0.5f;
  float smooth_exponent = 0.5f;
  float spot_size_near = 1.0f;
  float spot_size_far = 1.0f;
  bool show_spot = false;

  static ReticleParams from_fields(const fields::Fields& f);
  bool operator==(const ReticleParams&) const = default;
};

}  // namespace bv_game::reticle
