// Drives the menus with the real screens frame by frame: scripted keys, text and pointer
// events, a fake clock that moves only when told, and the recording fake backend.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bv_gui/context.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/chrome.hpp"
#include "bv_menu/testing/drawn.hpp"
#include "bv_menu/testing/fake_backend.hpp"
#include "widget_harness.hpp"

namespace bv_menu::testing {

inline bv_gui::event::KeyEvent ctrl(bv_gui::Key k) { return {k, true, false, {false, true, false}}; }
inline bv_gui::event::Text typed(std::string text) { return {std::move(text)}; }

struct ScreenHarness {
  bv_gui::Context ctx;
  FakeBackend backend;
  MenuState state;
  double now = 1.0;  // seconds of the GUI clock
  bv_gui::FullOutput last;

  explicit ScreenHarness(Screen screen) : state(MenuState::at(screen)) { frame({}); }

  // One frame at the current time.
  std::optional<MenuAction> frame(std::vector<bv_gui::Event> events) {
    bv_gui::RawInput in;
    in.time = now;
    in.events = std::move(events);
    std::optional<MenuAction> result;
    last = ctx.run(std::move(in), [&](bv_gui::Context& c) { result = state.ui(c, backend); });
    return result;
  }
  std::optional<MenuAction> key(bv_gui::Key k) { return frame({ev::key(k)}); }
  // Moves onto the point, presses and releases there: three frames.
  std::optional<MenuAction> click(bv_gui::Vec2 at) {
    frame({ev::move(at.x, at.y)});
    frame({ev::press(at.x, at.y)});
    return frame({ev::release(at.x, at.y)});
  }
  // The canvas's top-left corner (the window is 1280 x 720, so it is the origin).
  bv_gui::Rect canvas() const { return screens::canvas(ctx.screen_rect()); }
  bv_gui::Vec2 at(float x, float y) const { return {canvas().min.x + x, canvas().min.y + y}; }

  bool shows(std::string_view text, float size, bool display_face = false) {
    return drew(ctx, last, text, size, display_face);
  }

  // The count of text shapes of the last frame drawn in the colour.
  std::size_t texts_coloured(bv_gui::Color32 colour) const {
    std::size_t n = 0;
    for (const auto& s : last.shapes) {
      if (const auto* t = std::get_if<bv_gui::TextShape>(&s.shape); t && !t->glyphs.empty()) {
        n += t->glyphs.front().color == colour ? 1 : 0;
      }
    }
    return n;
  }
};

}  // namespace bv_menu::testing
