// The view cameras behind a tank: the chase camera that follows the drawn pose with
// exponential smoothing, and the free-aim camera that orbits the tank at the yaw and pitch the
// player steers. Settings come from the tank's camera definition.
#pragma once

#include <cmath>
#include <numbers>
#include <utility>

#include <bv_assets/data/defs/camera.hpp>
#include <bv_assets/math.hpp>
#include <bv_game/terrain.hpp>

namespace bv_engine::game {
class GameSim;
}

namespace bv_engine::game::camera {

using bv_assets::math::Mat3;
using bv_assets::math::Vec2;
using bv_assets::math::Vec3;

// The ground height without a height field.
inline constexpr float kNoGround = -3.4028235e38f;

// The camera settings of one tank: its camera definition's values, read through the shared
// camera tuning's fields (their keys and defaults), and the world's floor.
struct CamSettings {
  bv_assets::data::defs::TankCameraTuning tuning;
  float floor = -100.0f;
};

// An affine camera frame: right, forward (view) and up axes and the eye position.
struct CameraTransform {
  Vec3 right;
  Vec3 forward;
  Vec3 up;
  Vec3 eye;
};

struct FreeView {
  CameraTransform transform;
  float pitch = 0.0f;  // the pitch, reduced so the tank stays in view
};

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

  // The chase camera for the tank's drawn pose at `now` (ms); drops the free state.
  CameraTransform update(Vec3 position, const Mat3& rotation, const CamSettings& settings,
                         const bv_game::terrain::HeightField* ground, double now);
  // The free-aim camera at the player's yaw and pitch; drops the chase state.
  FreeView free(Vec3 position, float yaw, float pitch, float half_fov, const CamSettings& settings,
                const bv_game::terrain::HeightField* ground, double now);
};

// The free view without smoothing: eye `height` above the tank at `position`.
FreeView free_view(Vec3 position, const CamSettings& settings, const bv_game::terrain::HeightField* ground,
                   float yaw, float pitch, float height, float half_fov);

// The eye height above the tank for the free view: the float height over the higher of the
// tank and the ground behind it, never below the floor.
float free_eye_height(Vec3 position, float yaw, const CamSettings& settings,
                      const bv_game::terrain::HeightField* ground);

}  // namespace bv_engine::game::camera

// Angle helpers shared by the game step, the views and the cameras.
namespace bv_engine::game::angles {

// The angle in [-pi, pi).
inline float wrap(float a) noexcept {
  constexpr float kPi = std::numbers::pi_v<float>;
  float r = std::fmod(a + kPi, 2.0f * kPi);
  if (r < 0.0f) r += 2.0f * kPi;
  return r - kPi;
}

}  // namespace bv_engine::game::angles
