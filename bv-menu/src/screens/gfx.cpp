#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::gfx {

bv_gui::Response Gfx::interact(const bv_gui::Rect& rect, bv_gui::Id id) {
  return ui.interact(rect, id, inert ? bv_gui::Sense::hover() : bv_gui::Sense::click_and_drag());
}

bv_gui::Response Gfx::interact_button(const bv_gui::Rect& rect, bv_gui::Id id, bool track) {
  bv_gui::Response r = interact(rect, id);
  if (track && !inert && r.hovered) {
    hovered = r.id.value();
    if (input().pointer_pressed()) sounds.push_back(backend::UiSound::AudioButtonDown);
  }
  return r;
}

}  // namespace bv_menu::screens::gfx
