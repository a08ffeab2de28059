// What a menu frame drew, read from the GUI's output.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "bv_gui/context.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/chrome.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::testing {

// Whether `frame` (an output of `ctx`) drew `text` as one line in the game face (or the display
// face) at `size`: the glyphs' texture coordinates identify the characters wherever the line
// stands. Lays the text out in one more, inert pass of `ctx`.
inline bool drew(bv_gui::Context& ctx, const bv_gui::FullOutput& frame, std::string_view text, float size,
                 bool display_face = false) {
  std::vector<bv_gui::Rect> want;
  const bv_gui::FullOutput probe = ctx.run({}, [&](bv_gui::Context& c) {
    MenuState scratch;
    screens::frame(c, scratch, 0, true, [&](screens::gfx::Gfx& g) {
      if (display_face) {
        g.label(text, 0.0f, 0.0f, size, screens::gfx::kTextColour, screens::gfx::kLeftTop);
      } else {
        g.text(text, 0.0f, 0.0f, size, screens::gfx::kTextColour, screens::gfx::kLeftTop);
      }
    });
  });
  for (const auto& s : probe.shapes) {
    if (const auto* t = std::get_if<bv_gui::TextShape>(&s.shape)) {
      for (const auto& q : t->glyphs) want.push_back(q.uv);
    }
  }
  for (const auto& s : frame.shapes) {
    const auto* t = std::get_if<bv_gui::TextShape>(&s.shape);
    if (!t || t->glyphs.size() != want.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < want.size() && same; ++i) same = t->glyphs[i].uv == want[i];
    if (same) return true;
  }
  return false;
}

}  // namespace bv_menu::testing
