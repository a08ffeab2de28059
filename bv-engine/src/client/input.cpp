/*
 * Turns keyboard and mouse events into bound actions. Each handler packs an InputEvent,
 * dispatch_input asks the input port which actions match, and run passes them in order to
 * game::bind_action.
 */
#include "bv_engine/client/input.hpp"

#include "bv_engine/client/game.hpp"
#include "bv_engine/client/hud.hpp"

namespace bv_engine::client::input {

namespace {

using bv_gameplay::client::binds::Device;

void run(Client& c, const std::vector<Bound>& actions) {
  for (const Bound& bound : actions) game::bind_action(c, bound.action, bound.value);
}

}  // namespace

bool dispatch_input(Client& c, const InputEvent& event, bool global, bool stack) {
  const std::vector<Bound> actions = c.ports.input.dispatch(event, global, stack);
  run(c, actions);
  return !actions.empty();
}

void key(Client& c, KeyCode key, bool down, std::optional<std::string_view> text) {
  const InputEvent event{InputEvent::Kind::Button, Device::Keyboard, down, 0.0f, key};
  // The order sets the priority: global bindings first, then the open chat box, then the stacked
  // maps. Typing in chat therefore does not trigger stacked bindings.
  if (dispatch_input(c, event, true, false)) return;
  if (hud::chat_key(c, key, down, text.value_or(std::string_view()))) return;
  dispatch_input(c, event, false, true);
}

void mouse_button(Client& c, std::uint8_t button, bool down) {
  // Buttons and the wheel run no bindings while the cursor is on; mouse_axis has no such check.
  if (c.ports.screens.cursor_on()) return;
  dispatch_input(c, InputEvent{InputEvent::Kind::Button, Device::Mouse, down, 0.0f, button}, true, true);
}

void mouse_wheel(Client& c, float delta) {
  if (c.ports.screens.cursor_on()) return;
  dispatch_input(c, InputEvent{InputEvent::Kind::Axis, Device::Mouse, false, delta, bv_engine::input::kWheel}, true,
                 true);
}

void mouse_axis(Client& c, KeyCode axis, float value) {
  dispatch_input(c, InputEvent{InputEvent::Kind::Axis, Device::Mouse, false, value, axis}, true, true);
}

// Runs the actions that the input port hands back for the inputs still held.
void release_input(Client& c) { run(c, c.ports.input.take_held()); }

}  // namespace bv_engine::client::input
