// The menus' input from the window: pointer, buttons and wheel translated here (scaled to the
// menus' 1280 x 720 canvas and gated by whether the menus own the pointer), keys and typed text
// from the window's events as the GUI's SDL adapter turns them into GUI input.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <SDL_events.h>

#include "bv_gui/input.hpp"

namespace bv_engine::menu {

class PointerInput {
 public:
  // Translates one window event for a window of width x height pixels. Pointer moves count only
  // while the pointer is free (not captured by the game); buttons and the wheel only while the
  // menus take the input, buttons only while the pointer is inside the window. Left, right and
  // middle buttons only.
  void window_event(const SDL_Event& event, std::uint32_t width, std::uint32_t height, bool pointer_free,
                    bool menus_active);
  // The events translated since the last call.
  std::vector<bv_gui::Event> take_events() { return std::exchange(events, {}); }

  std::vector<bv_gui::Event> events;
  bool inside = false;
  bv_gui::Vec2 position;  // menu points
  bv_gui::Modifiers modifiers;
};

// One menu frame's input: the keys and text of the window events the adapter collected (none:
// no adapter) with their modifiers, and the pointer input's events (which it gives up).
bv_gui::RawInput window_raw_input(const std::vector<SDL_Event>* adapter, PointerInput& pointer,
                                  std::uint32_t width, std::uint32_t height, double time);

}  // namespace bv_engine::menu
