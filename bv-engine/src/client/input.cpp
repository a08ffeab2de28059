#include "bv_engine/client/input.hpp"

#include <fmt/format.h>

#include "bv_engine/client/game.hpp"
#include "bv_engine/client/hud.hpp"

namespace bv_engine::client::input {

namespace {

using bv_gameplay::client::binds::Device;

std::uint8_t modifier_bit(std::string_view name) {
  if (name == "lshift" || name == "rshift") return kShift;
  if (name == "lcontrol" || name == "rcontrol") return kControl;
  if (name == "lalt" || name == "ralt") return kAlt;
  return 0;
}

void run(Client& c, const std::vector<Bound>& actions) {
  for (const Bound& bound : actions) game::bind_action(c, bound.action, bound.value);
}

}  // namespace

bool dispatch_input(Client& c, const InputEvent& event, bool global, bool stack) {
  const std::vector<Bound> actions = c.ports.input.dispatch(event, global, stack);
  run(c, actions);
  return !actions.empty();
}

void key(Client& c, std::string_view name, bool down, std::optional<std::string_view> text) {
  if (const std::uint8_t bit = modifier_bit(name)) {
    c.modifiers = down ? static_cast<std::uint8_t>(c.modifiers | bit)
                       : static_cast<std::uint8_t>(c.modifiers & ~bit);
    c.ports.input.set_modifiers(c.modifiers);
  }
  const InputEvent event{InputEvent::Kind::Button, Device::Keyboard, down, 0.0f, std::string(name)};
  if (dispatch_input(c, event, true, false)) return;
  if (hud::chat_key(c, name, down, text.value_or(std::string_view()))) return;
  dispatch_input(c, event, false, true);
}

void mouse_button(Client& c, std::uint8_t button, bool down) {
  if (c.ports.screens.cursor_on()) return;
  dispatch_input(c, InputEvent{InputEvent::Kind::Button, Device::Mouse, down, 0.0f, fmt::format("button{}", button)},
                 true, true);
}

void mouse_wheel(Client& c, float delta) {
  if (c.ports.screens.cursor_on()) return;
  dispatch_input(c, InputEvent{InputEvent::Kind::Axis, Device::Mouse, false, delta, "zaxis"}, true, true);
}

void release_input(Client& c) {
  c.modifiers = 0;
  c.ports.input.set_modifiers(0);
  run(c, c.ports.input.take_held());
}

}  // namespace bv_engine::client::input
