// The player's keys, mouse buttons, mouse axes and wheel as the game window hands them over, as
// codes: each input goes through the action maps (the global map first for keys, then the chat
// line, then the pushed maps), which keep the modifiers and the keys down, and the bound
// actions run through the client's binding handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bv_engine/client/glue.hpp"

namespace bv_engine::client::input {

// A keyboard key (its code, `bv_engine::input::key_code`) going down or up, with the text it
// typed for the chat line.
void key(Client& c, KeyCode key, bool down, std::optional<std::string_view> text);
void mouse_button(Client& c, std::uint8_t button, bool down);
void mouse_wheel(Client& c, float delta);
// A mouse axis (kMouseX, kMouseY) moving by `value`, already scaled by the player's mouse scale.
void mouse_axis(Client& c, KeyCode axis, float value);
// Lets go of everything held (the window lost focus): modifiers clear, each held binding's
// release action runs once.
void release_input(Client& c);
// Runs the actions the event triggers; whether any did.
bool dispatch_input(Client& c, const InputEvent& event, bool global, bool stack);

}  // namespace bv_engine::client::input
