// The player's keys, mouse buttons and wheel as the game window hands them over: the modifier
// keys are tracked, each input goes through the action maps (the global map first for keys,
// then the chat line, then the pushed maps), and the bound actions run through the client's
// binding handler.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bv_engine/client/glue.hpp"

namespace bv_engine::client::input {

inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kControl = 2;
inline constexpr std::uint8_t kAlt = 4;

void key(Client& c, std::string_view name, bool down, std::optional<std::string_view> text);
void mouse_button(Client& c, std::uint8_t button, bool down);
void mouse_wheel(Client& c, float delta);
// Lets go of everything held (the window lost focus): modifiers clear, each held binding's
// release action runs once.
void release_input(Client& c);
// Runs the actions the event triggers; whether any did.
bool dispatch_input(Client& c, const InputEvent& event, bool global, bool stack);

}  // namespace bv_engine::client::input
