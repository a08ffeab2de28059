// A player's input as the action maps see it, and the action an event triggers. One form from
// the window's event to the bound action's handler.
#pragma once

#include <cstdint>

#include <bv_gameplay/client/binds.hpp>

namespace bv_engine::input {

// A key, button or axis as a code on its device (bv_gameplay::client::binds::KeyCode): keyboard
// codes are the window system's scancodes of the keys the game names (`key_name`).
using bv_gameplay::client::binds::KeyCode;
using bv_gameplay::client::binds::kMouseX;
using bv_gameplay::client::binds::kMouseY;
using bv_gameplay::client::binds::kWheel;

struct InputEvent {
  enum class Kind : std::uint8_t {
    Button,  // a key or mouse button going down or up
    Axis,    // a mouse axis or the wheel moving by `value`
  };
  Kind kind = Kind::Button;
  bv_gameplay::client::binds::Device device = bv_gameplay::client::binds::Device::Keyboard;
  bool pressed = false;
  float value = 0.0f;
  KeyCode code = 0;
};

// One bound action as the maps hand it out: 1 on press, 0 on release (and for a press-only
// binding), the scaled movement for an axis.
struct Bound {
  bv_gameplay::client::binds::BindAction action = bv_gameplay::client::binds::BindAction::Unknown;
  double value = 0.0;
  friend bool operator==(const Bound&, const Bound&) = default;
};

}  // namespace bv_engine::input
