/*
 * Collects pointer input from SDL window events and merges it with keyboard input into one GUI
 * input per frame. window_event queues pointer events and remembers position, modifiers and
 * whether the pointer is inside. window_raw_input then takes that queue and appends it to the
 * translated key events.
 */
#include "bv_engine/menu/window_input.hpp"

#include <algorithm>
#include <variant>

#include <SDL_keyboard.h>

#include "bv_menu/input.hpp"

namespace bv_engine::menu {

void PointerInput::window_event(const SDL_Event& e, std::uint32_t width, std::uint32_t height, bool pointer_free,
                                bool menus_active) {
  namespace ev = bv_gui::event;
  // Window pixels are divided by this to get menu units: at scale 2, x 300 becomes 150.
  const float scale = bv_menu::input::menu_scale(width, height);
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Modifiers are followed even while no menu is active, so a later click carries the right
      // ones.
      modifiers = bv_menu::input::gui_modifiers(e.key.keysym.mod);
      break;
    case SDL_MOUSEMOTION:
      if (!pointer_free) break;
      inside = true;
      position = {static_cast<float>(e.motion.x) / scale, static_cast<float>(e.motion.y) / scale};
      events.emplace_back(ev::PointerMoved{position});
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
        inside = false;
        events.emplace_back(ev::PointerGone{});
      }
      break;
    case SDL_MOUSEWHEEL: {
      if (!menus_active) break;
      float dx = e.wheel.preciseX, dy = e.wheel.preciseY;
      // A flipped wheel is first turned back, then x changes sign for the GUI: a flipped dx of 1
      // ends as 1, an unflipped one as -1.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
      if (dx != 0.0f || dy != 0.0f) events.emplace_back(ev::Scroll{{-dx, dy}, bv_gui::ScrollUnit::line});
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // After the pointer leaves, buttons are ignored until a motion sets a fresh position.
      if (!menus_active || !inside) break;
      const auto button = bv_menu::input::gui_button(e.button.button);
      if (!button) break;
      events.emplace_back(ev::PointerButton{position, *button, e.type == SDL_MOUSEBUTTONDOWN, modifiers});
      break;
    }
    default: break;
  }
}

bv_gui::RawInput window_raw_input(const std::vector<SDL_Event>* adapter, PointerInput& pointer,
                                  std::uint32_t width, std::uint32_t height, double time) {
  std::span<const SDL_Event> keys;
  if (adapter) keys = *adapter;
  // Without an adapter there are no key events and the modifiers start at zero; the ones tracked
  // by the pointer input replace them below.
  bv_gui::RawInput in = bv_menu::input::raw_input({width, height}, keys, time,
                                                  adapter ? static_cast<std::uint16_t>(SDL_GetModState()) : 0);
  // Pointer, buttons and wheel come from the pointer input, which knows who owns them.
  std::erase_if(in.events, [](const bv_gui::Event& e) {
    return std::holds_alternative<bv_gui::event::PointerMoved>(e) ||
           std::holds_alternative<bv_gui::event::PointerButton>(e) ||
           std::holds_alternative<bv_gui::event::PointerGone>(e) || std::holds_alternative<bv_gui::event::Scroll>(e);
  });
  if (!adapter) in.modifiers = pointer.modifiers;
  for (auto& e : pointer.take_events()) in.events.push_back(std::move(e));
  return in;
}

}  // namespace bv_engine::menu
