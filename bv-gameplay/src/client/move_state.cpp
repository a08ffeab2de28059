#include "bv_gameplay/client/move_state.hpp"

#include <string>

#include "bv_base/convert.hpp"
#include "bv_base/legacy.hpp"

namespace bv_gameplay::client::binds {

namespace {

using bv_base::convert::to_f32;
using value::Val;

constexpr float kAimLimit = 3.14f;

// The value's text read as a number, as the tick reads its inputs.
float text_number(const Val& v) { return to_f32(bv_base::legacy::atof(v.string())); }

// The mouse sensitivity curve: continuous, 0.0065 at 0.25, 0.0115 at 0.625 and 0.023 at 1.
double sensitivity_factor(double s) {
  if (s >= 0.25) {
    const double c = (s - 0.25) / 0.75;
    const double g = c < 0.5 ? c * 0.01 + 0.0065 : c * 0.023;
    return to_f32(g);
  }
  return (s * 0.9 * 4 + 0.1) * static_cast<double>(0.0065f);
}

}  // namespace

Val* MoveState::axis_slot(std::size_t kind) {
  std::array<Val*, 6> slots{&move_left,     &move_right, &move_forward,
                            &move_backward, &move_up,    &move_down};
  return kind < slots.size() ? slots[kind] : nullptr;
}

Val* MoveState::turn_slot(std::size_t kind) {
  std::array<Val*, 4> slots{&turn_left, &turn_right, &pan_up, &pan_down};
  return kind < slots.size() ? slots[kind] : nullptr;
}

void MoveState::set_axis(std::size_t kind, std::string_view value) {
  if (Val* slot = axis_slot(kind)) *slot = Val::Text(std::string(value));
}

void MoveState::turn(std::size_t kind, std::string_view value, std::string_view speed) {
  Val* slot = turn_slot(kind);
  if (!slot) return;
  *slot = Val::Text(value::lf(value) != 0 ? std::string(speed) : std::string("0"));
}

bool MoveState::trigger(std::size_t index) {
  if (index >= trigger_counts.size()) return false;
  Val& count = trigger_counts[index];
  count = Val::Float(to_f32(count.float_() + 1));
  return true;
}

void MoveState::add_mouse(Val& slot, std::string_view value, const MouseParams& mouse,
                          bool inverted) {
  const double d = value::lf(value);
  double delta = d * (mouse.fov / 90) * sensitivity_factor(mouse.sensitivity);
  // The movement keeps the six significant digits of its script text.
  delta = bv_base::legacy::atof(bv_base::legacy::format_g(delta));
  if (inverted) delta = -delta;
  float v = to_f32(delta + slot.float_());
  if (static_cast<double>(v) < -3.14) v = -kAimLimit;
  if (static_cast<double>(v) > 3.14) v = kAimLimit;
  slot = Val::Float(v);
}

void MoveState::mouse_yaw(std::string_view value, const MouseParams& mouse) {
  add_mouse(yaw, value, mouse, false);
}

void MoveState::mouse_pitch(std::string_view value, const MouseParams& mouse) {
  add_mouse(pitch, value, mouse, mouse.invert != 0);
}

std::pair<float, float> MoveState::aim() const { return {text_number(yaw), text_number(pitch)}; }

void MoveState::clear_aim() {
  yaw = Val::Text("0");
  pitch = Val::Text("0");
}

bv_game::vehicle::Move MoveState::take_move(bool reverse_steering, std::int32_t& last_count) {
  const float right = text_number(move_right);
  const float left = text_number(move_left);
  const float forward = text_number(move_forward);
  const float backward = text_number(move_backward);
  const float mouse_yaw = text_number(yaw);
  const float right_turn = text_number(turn_right);
  const float left_turn = text_number(turn_left);
  const float mouse_pitch = text_number(pitch);
  const float down = text_number(pan_down);
  const float up = text_number(pan_up);
  clear_aim();
  const std::int32_t n = bv_base::legacy::atoi(trigger_counts[0].string());

  bv_game::vehicle::Move move;
  move.drive = forward - backward;
  move.turn = right - left;
  if (reverse_steering && move.drive < 0) move.turn = -move.turn;
  move.spare_axis = 0;
  move.turret_yaw = (mouse_yaw + right_turn) - left_turn;
  move.turret_pitch = (mouse_pitch + down) - up;
  move.fire = n != last_count || n % 2 != 0;
  last_count = n;
  return move;
}

}  // namespace bv_gameplay::client::binds
