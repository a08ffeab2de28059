// The movement inputs: what the bound movement actions report between two simulation ticks,
// turned once per tick into the local tank's move.
//
// Every input is a script value, as the old client scripts kept them in variables: key actions
// store the text they fired with, mouse axes accumulate a number, the fire button counts its
// presses and releases (so an odd count means held, and a press and release within one tick
// still fires in that tick).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "bv_game/vehicle.hpp"
#include "bv_gameplay/client/value.hpp"

namespace bv_gameplay::client::binds {

// The caller's mouse settings.
struct MouseParams {
  double sensitivity = 0.25;  // 0..1
  double fov = 90;            // degrees
  double invert = 0;          // non-zero inverts the pitch
};

class MoveState {
 public:
  using Val = value::Val;

  Val move_left, move_right, move_forward, move_backward, move_up, move_down;
  Val turn_right, turn_left, pan_down, pan_up;
  Val yaw, pitch;
  std::array<Val, 1> trigger_counts;

  // Kinds 0 to 5: left, right, forward, backward, up, down. The slot keeps the text.
  void set_axis(std::size_t kind, std::string_view value);
  // Kinds 0 to 3: turn left, turn right, pan up, pan down. A non-zero value stores the speed
  // text, zero stores "0".
  void turn(std::size_t kind, std::string_view value, std::string_view speed);
  // One press or one release of trigger `index`. Only trigger 0 exists: any other index
  // changes nothing and answers false.
  bool trigger(std::size_t index);
  // Adds the scaled mouse movement to the yaw, kept within -3.14..3.14.
  void mouse_yaw(std::string_view value, const MouseParams& mouse);
  // The same for the pitch, inverted when the mouse says so.
  void mouse_pitch(std::string_view value, const MouseParams& mouse);
  // The mouse movement not yet taken: (yaw, pitch).
  std::pair<float, float> aim() const;
  void clear_aim();
  // This tick's move; the mouse movement is consumed. `last_count` is the trigger count seen at
  // the previous tick and becomes this one's. With `reverse_steering`, left and right swap
  // while driving backwards.
  //
  // The move's fields: turn = right - left, drive = forward - backward, spare_axis = 0,
  // turret_yaw = mouse yaw + turn right - turn left, turret_pitch = mouse pitch + pan down -
  // pan up, fire = trigger 0 pressed or released since the last tick, or held.
  bv_game::vehicle::Move take_move(bool reverse_steering, std::int32_t& last_count);

 private:
  Val* axis_slot(std::size_t kind);
  Val* turn_slot(std::size_t kind);
  void add_mouse(Val& slot, std::string_view value, const MouseParams& mouse, bool inverted);
};

}  // namespace bv_gameplay::client::binds
