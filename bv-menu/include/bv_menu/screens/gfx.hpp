// The widget kit's record for one GUI area of one menu frame, and how the kit's widgets sense
// the pointer.
//
// One Gfx is built for each area a menu frame draws (the central panel, each dialog) and
// dropped when the area is done; its builder then hands `sounds` and `hovered` to the menu
// state, which turns a newly hovered widget into the AudioButtonOver sound. An inert record
// (the screen under a dialog) still draws, and its widgets still look hovered, but none takes a
// click, a hover id or a sound.
#pragma once

#include <cstdint>
#include <vector>

#include "bv_gui/context.hpp"
#include "bv_gui/id.hpp"
#include "bv_menu/backend.hpp"

namespace bv_menu::screens::gfx {

// The GUI id of a kit widget named by `parts` (a text, then texts or indexes): the same parts
// give the same id on every frame, and the salt keeps the kit's ids apart from the GUI's own.
template <typename... Parts>
bv_gui::Id widget_id(const Parts&... parts) noexcept {
  return bv_gui::Id::of("bv-menu", parts...);
}

struct Gfx {
  Gfx(bv_gui::Ui& region, bv_gui::Rect area_rect, bv_gui::Rect screen_rect, bool is_inert)
      : painter(region.painter()), ui(region), area(area_rect), screen(screen_rect), inert(is_inert) {}

  std::vector<backend::UiSound> sounds;  // requested by widgets this frame
  bv_gui::Painter painter;               // every shape of the kit goes here
  bv_gui::Ui& ui;
  bv_gui::Rect area;    // where the screen lays out (the canvas)
  bv_gui::Rect screen;  // the whole screen
  std::uint64_t hovered = 0;  // the last tracked widget found hovered; 0 none
  bool inert = false;

  // Registers the rect: hover only when inert, else clicks and drags. Records nothing.
  bv_gui::Response interact(const bv_gui::Rect& rect, bv_gui::Id id);
  // As interact; a tracked widget of a live record that is hovered becomes `hovered`, and a
  // primary press this frame queues AudioButtonDown.
  bv_gui::Response interact_button(const bv_gui::Rect& rect, bv_gui::Id id, bool track);

  const bv_gui::InputState& input() const noexcept { return ui.input(); }
};

}  // namespace bv_menu::screens::gfx
