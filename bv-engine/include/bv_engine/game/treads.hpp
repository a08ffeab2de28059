// Tread animation: how far each tread of a tank has rolled, measured from its poses step by
// step, and the rig read once from the tank's shape that turns that travel into the phase of
// the shape's "LTread" and "RTread" sequences.
#pragma once

#include <array>
#include <utility>

#include <bv_assets/dts.hpp>
#include <bv_assets/math.hpp>

namespace bv_engine::treads {

using bv_assets::math::Mat3;
using bv_assets::math::Vec3;

// A tank pose: position and rotation (columns right, forward, up).
struct Pose {
  Vec3 position;
  Mat3 rotation;
};

// Travel is wrapped to a whole number of sequence cycles close to this length, so it stays
// small enough for single precision and a wrap never shows as a jump of the tread texture.
inline constexpr float kWrapTarget = 100.0f;
// A cycle longer than this is not kept whole: the wrap is kWrapTarget, and the phase then
// jumps by less than kWrapTarget / kMaxCycle of a cycle, which cannot be seen.
inline constexpr float kMaxCycle = 10000.0f;

struct TreadRig {
  bool has_left = false;
  float left_duration = 0.0f;
  bool has_right = false;
  float right_duration = 0.0f;
  float left_scale = 1.0f;   // phase per unit of left travel
  float right_scale = 1.0f;  // phase per unit of right travel
  std::array<float, 4> inner_heights{};  // inner_RF, inner_RR, inner_LR, inner_LF above the bottom
  std::array<float, 4> outer_radii{};    // outer_RF, outer_RR, outer_LR, outer_LF
  float left_wrap = kWrapTarget;   // wrap length of the left travel (see wrap_length)
  float right_wrap = kWrapTarget;  // wrap length of the right travel
  float left_x = 0.0f;   // the shape's left edge (bounding-box minimum x)
  float right_x = 0.0f;  // the shape's right edge (bounding-box maximum x)

  // The rig of a parsed shape; never fails.
  static TreadRig from_shape(const bv_assets::dts::Shape& shape);
};

// A positive wrap length for a side whose phase grows by `scale` per unit of travel: a whole
// number (at least one) of cycles near kWrapTarget, or kWrapTarget itself when one cycle is
// longer than kMaxCycle (or the scale is 0 or not finite).
float wrap_length(float scale) noexcept;

struct TreadState {
  float left_travel = 0.0f;
  float right_travel = 0.0f;
  float left_delta = 0.0f;   // previous travel minus the current one
  float right_delta = 0.0f;

  // (left, right) travel between two poses: the track point of each side (position + edge x
  // times the right axis) moved against the current forward axis, so forward motion is
  // negative.
  static std::pair<float, float> steps(const TreadRig& rig, const Pose& previous, const Pose& current) noexcept;

  // One step's advance by the travel of `steps`, wrapped into the rig's wrap lengths; a tank
  // that was a corpse before the step keeps its travel with both deltas 0.
  void advance(const TreadRig& rig, std::pair<float, float> travel, bool was_corpse) noexcept;
};

struct Treads {
  TreadRig rig;
  TreadState state;
};

}  // namespace bv_engine::treads
