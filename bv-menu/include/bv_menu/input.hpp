// The GUI input of a menu frame from the window's SDL events.
//
// The menu is laid out on a 1280 x 720 canvas of points; a window shows it at the scale that
// fits the canvas (never below one half), so the screen rectangle in points is the window size
// divided by that scale and every pointer position is divided by it too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include <SDL_events.h>

#include "bv_gui/input.hpp"

namespace bv_menu::input {

// min(width / 1280, height / 720), at least 0.5.
float menu_scale(std::uint32_t width, std::uint32_t height) noexcept;

// The GUI key of an SDL key code; none for keys the GUI has no name for.
std::optional<bv_gui::Key> gui_key(SDL_Keycode key) noexcept;
bv_gui::Modifiers gui_modifiers(std::uint16_t sdl_mod) noexcept;
// The GUI button of an SDL mouse button: left, right and middle; none for the others.
std::optional<bv_gui::PointerButton> gui_button(std::uint8_t sdl_button) noexcept;

// One frame's input for a window of `window_size` (the units of the SDL pointer events), from
// the events collected since the previous frame, in order, at `time` seconds. `held` is the SDL
// modifier state when the events were collected (SDL_GetModState in the window); key events
// bring their own. Pointer moves and buttons, the wheel (in lines), the pointer leaving the
// window, keys with their repeats, and typed text (control characters removed, broken UTF-8
// repaired) become GUI events; everything else is left to the window.
bv_gui::RawInput raw_input(std::array<std::uint32_t, 2> window_size,
                           std::span<const SDL_Event> events, double time,
                           std::uint16_t held = 0);

}  // namespace bv_menu::input
