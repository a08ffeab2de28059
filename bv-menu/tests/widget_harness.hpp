// Drives the widget kit in a headless GUI context with the menu fonts installed: one pass per
// call, scripted input, and the pass's shapes and the record's sounds and hover id afterwards.
#pragma once

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "bv_gui/context.hpp"
#include "bv_menu/context_port.hpp"
#include "bv_menu/screens/gfx.hpp"
#include "bv_menu/theme.hpp"

namespace bv_menu::testing {

namespace ev {
inline bv_gui::event::PointerMoved move(float x, float y) { return {{x, y}}; }
inline bv_gui::event::PointerButton press(float x, float y) { return {{x, y}, bv_gui::PointerButton::primary, true, {}}; }
inline bv_gui::event::PointerButton release(float x, float y) { return {{x, y}, bv_gui::PointerButton::primary, false, {}}; }
inline bv_gui::event::KeyEvent key(bv_gui::Key k, bool shift = false) { return {k, true, false, {false, false, shift}}; }
// Vertical scrolling in points. A negative value moves a table towards its later rows.
inline bv_gui::event::Scroll wheel(float points) { return {{0.0f, points}, bv_gui::ScrollUnit::point}; }
}  // namespace ev

struct Pass {
  bv_gui::FullOutput out;
  std::vector<backend::UiSound> sounds;
  std::uint64_t hovered = 0;

  // The pointers lead into this pass's out.shapes, so they are valid only while the Pass lives and
  // isn't assigned to. T has to be one of the shape variant's types, or get_if doesn't compile.
  template <typename T>
  std::vector<const T*> all() const {
    std::vector<const T*> found;
    for (const auto& s : out.shapes) {
      if (const auto* t = std::get_if<T>(&s.shape)) found.push_back(t);
    }
    return found;
  }
  // The colours of the texts drawn, in order.
  std::vector<bv_gui::Color32> text_colours() const {
    std::vector<bv_gui::Color32> colours;
    for (const auto* t : all<bv_gui::TextShape>()) {
      // A text is represented by the colour of its first glyph. Texts without glyphs are skipped,
      // since front() on an empty list is undefined.
      if (!t->glyphs.empty()) colours.push_back(t->glyphs.front().color);
    }
    return colours;
  }
  std::size_t circles_of_radius(float r) const {
    std::size_t n = 0;
    for (const auto* c : all<bv_gui::CircleShape>()) n += std::abs(c->radius - r) < 1e-4f ? 1 : 0;
    return n;
  }
};

class Harness {
 public:
  static constexpr bv_gui::Rect kScreen{{0.0f, 0.0f}, {1280.0f, 720.0f}};

  // Fonts installed now count from the next pass, so an empty pass is run here and the first pass
  // a test draws already has them. The scale and screen size are given in this run and not
  // repeated by pass().
  explicit Harness(float ppp = 1.0f) {
    ContextPort port(ctx);
    theme::install_fonts(port);
    bv_gui::RawInput in;
    in.pixels_per_point = ppp;
    in.screen_rect = kScreen;
    ctx.run(in, [](bv_gui::Context&) {});
  }

  Pass pass(std::vector<bv_gui::Event> events, const std::function<void(screens::gfx::Gfx&)>& draw,
            bool inert = false) {
    bv_gui::RawInput in;
    // Time is computed from the pass count instead of adding 0.1 each time, which would build up
    // rounding errors. Tests of double clicks depend on this spacing.
    in.time = static_cast<double>(++passes) / 10.0;  // 0.1 s a pass, without drift
    in.events = std::move(events);
    ctx.begin_pass(std::move(in));
    bv_gui::Ui ui(ctx, bv_gui::LayerId::background(), kScreen, kScreen);
    screens::gfx::Gfx gfx(ui, kScreen, kScreen, inert);
    draw(gfx);
    Pass p;
    // The sounds and the hover id belong to gfx, which is gone on return, so they are copied out.
    // end_pass comes after draw because it hands over the shapes drawn in this pass.
    p.sounds = gfx.sounds;
    p.hovered = gfx.hovered;
    p.out = ctx.end_pass();
    return p;
  }
  Pass pass(const std::function<void(screens::gfx::Gfx&)>& draw) { return pass({}, draw); }

  bv_gui::Context ctx;
  int passes = 0;
};

}  // namespace bv_menu::testing
