// The movement inputs: what the bound movement actions report between two simulation ticks,
// turned once per tick into the local tank's move.
//
// Key actions store the value they fired with, mouse axes accumulate a number, the fire button
// counts its presses and releases (so an odd count means held, and a press and release within
// one tick still fires in that tick).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "bv_game/vehicle.hpp"
#include "bv_gameplay/client/value.hpp"

namespace bv_gameplay::client::binds {

// The number as the old client scripts held it: printed with six significant digits and read
// back (the legacy spellings of infinity and NaN read back as 1 or -1). A mouse movement took
// this rounding each time the scripts passed it on as text: where the action maps hand the
// movement out, where the scaled movement is added and where the sum is taken. The client's
// prediction, the server's moves and recorded replays depend on the exact result, so each of
// those steps still rounds through this one function.
double script_digits(double value);

// The movement axes and turn keys a bound action drives.
enum class Axis : std::uint8_t { Left, Right, Forward, Backward, Up, Down };
enum class Turn : std::uint8_t { Left, Right, PanUp, PanDown };

// The caller's mouse settings.
struct MouseParams {
  double sensitivity = 0.25;  // 0..1
  double fov = 90;            // degrees
  double invert = 0;          // non-zero inverts the pitch
};

class MoveState {
 public:
  using Val = value::Val;

  float move_left = 0, move_right = 0, move_forward = 0, move_backward = 0, move_up = 0, move_down = 0;
  float turn_right = 0, turn_left = 0, pan_down = 0, pan_up = 0;
  float yaw = 0, pitch = 0;
  // Presses and releases of each trigger, wrapping; an odd count means held.
  std::array<std::uint32_t, 1> trigger_counts{};

  // The axis keeps the value, rounded to a float.
  void set_axis(Axis axis, double value);
  // A non-zero value stores the speed, zero stores 0.
  void turn(Turn key, double value, double speed);
  // One press or one release of trigger `index`. Only trigger 0 exists: any other index
  // changes nothing and answers false.
  bool trigger(std::size_t index);
  // Adds the scaled mouse movement to the yaw, kept within -3.14..3.14.
  void mouse_yaw(double value, const MouseParams& mouse);
  // The same for the pitch, inverted when the mouse says so.
  void mouse_pitch(double value, const MouseParams& mouse);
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
  float& axis_slot(Axis axis);
  float& turn_slot(Turn key);
  static void add_mouse(float& slot, double value, const MouseParams& mouse, bool inverted);
};

}  // namespace bv_gameplay::client::binds
