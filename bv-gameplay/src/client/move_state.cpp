/*
 * Gathers key and mouse input between moves and turns it into one vehicle move. Keys write levels
 * that stay until they are set again, while mouse motion adds up in yaw and pitch. take_move
 * combines both, then empties the mouse part, so each bit of motion is used once. Firing is read
 * from a running trigger count that the caller compares through last_count.
 */
#include "bv_gameplay/client/move_state.hpp"

#include "bv_base/convert.hpp"
#include "bv_base/legacy.hpp"

namespace bv_gameplay::client::binds {

namespace {

using bv_base::convert::to_f32;
using value::Val;

constexpr float kAimLimit = 3.14f;

// The mouse sensitivity curve: continuous, 0.0065 at 0.25, 0.0115 at 0.625 and 0.023 at 1.
double sensitivity_factor(double s) {
  if (s >= 0.25) {
    const double c = (s - 0.25) / 0.75;
    const double g = c < 0.5 ? c * 0.01 + 0.0065 : c * 0.023;
    return to_f32(g);
  }
  // Meets the upper part at 0.25, where the bracket is 1, and falls to a tenth of that at 0, so
  // the mouse still moves at the lowest setting.
  return (s * 0.9 * 4 + 0.1) * static_cast<double>(0.0065f);
}

}  // namespace

double script_digits(double value) { return bv_base::legacy::atof(bv_base::legacy::format_g(value)); }

float& MoveState::axis_slot(Axis axis) {
  switch (axis) {
    case Axis::Left: return move_left;
    case Axis::Right: return move_right;
    case Axis::Forward: return move_forward;
    case Axis::Backward: return move_backward;
    case Axis::Up: return move_up;
    case Axis::Down: break;
  }
  return move_down;
}

float& MoveState::turn_slot(Turn key) {
  switch (key) {
    case Turn::Left: return turn_left;
    case Turn::Right: return turn_right;
    case Turn::PanUp: return pan_up;
    case Turn::PanDown: break;
  }
  return pan_down;
}

void MoveState::set_axis(Axis axis, double value) { axis_slot(axis) = to_f32(value); }

void MoveState::turn(Turn key, double value, double speed) {
  // The value only tells pressed from released; the stored rate is the speed.
  turn_slot(key) = to_f32(value) != 0 ? to_f32(speed) : 0.0f;
}

bool MoveState::trigger(std::size_t index) {
  if (index >= trigger_counts.size()) return false;
  ++trigger_counts[index];
  return true;
}

void MoveState::add_mouse(float& slot, double value, const MouseParams& mouse, bool inverted) {
  const double d = to_f32(value);
  // A field of view of 90 leaves the motion unscaled; 45 halves it.
  double delta = script_digits(d * (mouse.fov / 90) * sensitivity_factor(mouse.sensitivity));
  if (inverted) delta = -delta;
  float v = to_f32(delta + slot);
  if (static_cast<double>(v) < -3.14) v = -kAimLimit;
  if (static_cast<double>(v) > 3.14) v = kAimLimit;
  slot = v;
}

void MoveState::mouse_yaw(double value, const MouseParams& mouse) { add_mouse(yaw, value, mouse, false); }

void MoveState::mouse_pitch(double value, const MouseParams& mouse) {
  add_mouse(pitch, value, mouse, mouse.invert != 0);
}

std::pair<float, float> MoveState::aim() const {
  return {to_f32(script_digits(yaw)), to_f32(script_digits(pitch))};
}

void MoveState::clear_aim() {
  yaw = 0;
  pitch = 0;
}

bv_game::vehicle::Move MoveState::take_move(bool reverse_steering, std::int32_t& last_count) {
  // The aim has to be read before clear_aim, or the move would lose the mouse motion.
  const auto [mouse_yaw, mouse_pitch] = aim();
  clear_aim();
  const auto n = static_cast<std::int32_t>(trigger_counts[0]);

  bv_game::vehicle::Move move;
  move.drive = move_forward - move_backward;
  move.turn = move_right - move_left;
  // Steering flips only while the net drive is backward.
  if (reverse_steering && move.drive < 0) move.turn = -move.turn;
  move.spare_axis = 0;
  move.turret_yaw = (mouse_yaw + turn_right) - turn_left;
  move.turret_pitch = (mouse_pitch + pan_down) - pan_up;
  // An odd count means fire. A changed count also fires, so a press and release between two moves
  // (0 to 2) still gives one shot.
  move.fire = n != last_count || n % 2 != 0;
  last_count = n;
  return move;
}

}  // namespace bv_gameplay::client::binds
