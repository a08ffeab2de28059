// Per-tank camera smoothing state kept by the game host.
#pragma once

#include <bv_assets/math.hpp>

namespace bv_engine::game::camera {

// Zeroed (both states invalid) when a tank's camera is first used.
struct ChaseCam {
  bool valid = false;            // the chase state holds a previous frame
  bv_assets::math::Vec3 right;   // smoothed right axis of the tank (unit length)
  bv_assets::math::Vec3 up;      // smoothed up axis of the tank (unit length)
  bv_assets::math::Vec2 position;  // eye x and y of the previous chase frame
  float height = 0.0f;           // eye z of the previous chase frame
  double time = 0.0;             // ms
  bool free_valid = false;       // the free state holds a previous frame
  float free_height = 0.0f;      // eye height above the tank of the previous free frame
  double free_time = 0.0;        // ms
};

}  // namespace bv_engine::game::camera
