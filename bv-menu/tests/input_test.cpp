// Menu input from synthesized SDL events: no window, no video subsystem.
#include "bv_menu/input.hpp"

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "bv_gui/context.hpp"

namespace {

using namespace bv_menu::input;
namespace ev = bv_gui::event;

// The braces zero the whole union, so fields that a helper doesn't set have a known value. The
// same holds for the helpers below.
SDL_Event motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event button(int x, int y, Uint8 which, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.x = x;
  e.button.y = y;
  e.button.button = which;
  return e;
}

SDL_Event key(SDL_Keycode sym, bool down, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

// Copies raw bytes, at most as many as SDL's fixed buffer holds. A shorter text is terminated by
// the zeroed rest of the buffer; one that fills it has no terminator, a case TypedTextIsCleanUtf8
// relies on.
SDL_Event text(const char* bytes, std::size_t n) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::memcpy(e.text.text, bytes, std::min(n, sizeof e.text.text));
  return e;
}

// Fills both the whole-step and the precise fields, so the result doesn't depend on which pair is
// read. Flipping changes only the direction field; the deltas keep their sign and the code under
// test has to turn them round.
SDL_Event wheel(float x, float y, bool flipped = false) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = static_cast<Sint32>(x);
  e.wheel.y = static_cast<Sint32>(y);
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

// The expected scale is the width over 1280 but at least 0.5: 800 gives 0.625, while 320 would
// give 0.25 and is raised. A window of size zero gets 0.5 as well, which keeps the divisions by
// the scale valid.
TEST(MenuInput, TheCanvasFitsTheWindow) {
  struct Case {
    std::uint32_t w, h;
    float scale;
  } cases[] = {
      {1280, 720, 1.0f}, {2560, 1440, 2.0f}, {1920, 1200, 1.5f},  // the width decides
      {1280, 1024, 1.0f}, {800, 600, 0.625f}, {320, 240, 0.5f},    // never below one half
      {0, 0, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    EXPECT_FLOAT_EQ(menu_scale(c.w, c.h), c.scale);
    const auto in = raw_input({c.w, c.h}, {}, 2.5);
    // These are optionals that are dereferenced below, so the test has to stop here if one is
    // missing.
    ASSERT_TRUE(in.screen_rect && in.pixels_per_point && in.time);
    EXPECT_FLOAT_EQ(*in.pixels_per_point, c.scale);
    // The screen rect is the window in points, not always the full canvas: 1920 x 1200 at 1.5
    // gives 1280 x 800, and 320 x 240 at the minimum scale gives just 640 x 480.
    EXPECT_FLOAT_EQ(in.screen_rect->max.x, static_cast<float>(c.w) / c.scale);
    EXPECT_FLOAT_EQ(in.screen_rect->max.y, static_cast<float>(c.h) / c.scale);
    EXPECT_DOUBLE_EQ(*in.time, 2.5);
  }
}

TEST(MenuInput, EventsBecomeGuiEventsInPoints) {
  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // Thirteen events go in and nine come out. Besides the entries marked below, the press of the
  // Shift key itself is dropped, as it has no GUI key; it counts only as a modifier of other keys.
  const std::vector<SDL_Event> events = {
      motion(200, 100),
      button(200, 100, SDL_BUTTON_LEFT, true),
      button(200, 100, SDL_BUTTON_X1, true),  // no GUI button: left out
      button(202, 100, SDL_BUTTON_RIGHT, false),
      wheel(0, 2),
      wheel(1, 0, true),
      key(SDLK_LSHIFT, true, KMOD_LSHIFT),
      key(SDLK_TAB, true, KMOD_LSHIFT),
      key(SDLK_a, true, KMOD_LSHIFT, true),
      key(SDLK_PRINTSCREEN, true),  // no GUI key: left out
      key(SDLK_KP_ENTER, false, KMOD_LCTRL),
      leave,
      quit,  // the window's business
  };
  // A 640 x 360 window shows the canvas at scale 0.5: pixels double into points.
  const auto in = raw_input({640, 360}, events, 0.0);
  // The checks below index the list and call std::get, which throws on the wrong alternative, so a
  // wrong count has to end the test here. The order of the events is kept.
  ASSERT_EQ(in.events.size(), 9u);
  const auto& m = std::get<ev::PointerMoved>(in.events[0]);
  EXPECT_FLOAT_EQ(m.pos.x, 400.0f);
  EXPECT_FLOAT_EQ(m.pos.y, 200.0f);
  const auto& down = std::get<ev::PointerButton>(in.events[1]);
  EXPECT_EQ(down.button, bv_gui::PointerButton::primary);
  EXPECT_TRUE(down.pressed);
  const auto& up = std::get<ev::PointerButton>(in.events[2]);
  EXPECT_EQ(up.button, bv_gui::PointerButton::secondary);
  EXPECT_FALSE(up.pressed);
  // Button events carry their own position and are scaled like motion: 202 / 0.5 = 404.
  EXPECT_FLOAT_EQ(up.pos.x, 404.0f);
  const auto& s1 = std::get<ev::Scroll>(in.events[3]);
  EXPECT_EQ(s1.unit, bv_gui::ScrollUnit::line);
  EXPECT_FLOAT_EQ(s1.delta.y, 2.0f);  // wheel up: content down
  const auto& s2 = std::get<ev::Scroll>(in.events[4]);
  EXPECT_FLOAT_EQ(s2.delta.x, 1.0f);  // flipped right: as a normal left
  const auto& tab = std::get<ev::KeyEvent>(in.events[5]);
  EXPECT_EQ(tab.key, bv_gui::Key::tab);
  EXPECT_TRUE(tab.modifiers.shift);
  const auto& a = std::get<ev::KeyEvent>(in.events[6]);
  EXPECT_EQ(a.key, bv_gui::Key::a);
  EXPECT_TRUE(a.repeat);
  const auto& enter = std::get<ev::KeyEvent>(in.events[7]);
  // The keypad's Enter is reported as the ordinary Enter key, and its release comes through with
  // pressed false.
  EXPECT_EQ(enter.key, bv_gui::Key::enter);
  EXPECT_FALSE(enter.pressed);
  EXPECT_TRUE(enter.modifiers.ctrl);
  EXPECT_TRUE(std::holds_alternative<ev::PointerGone>(in.events[8]));
  // The pass's modifiers are the last ones a key event reported.
  EXPECT_TRUE(in.modifiers.ctrl);
  // Modifiers are replaced, not merged: the Shift of the earlier keys is gone because the last key
  // event, the keypad's Enter, carried Ctrl alone.
  EXPECT_FALSE(in.modifiers.shift);
}

// The table checks both ends of each run of keys. Keypad zero needs its own entry because SDL
// numbers it after keypad 9, not before keypad 1. Keypad digits map to the same GUI keys as the
// main row, and keys without a GUI counterpart give nullopt.
TEST(MenuInput, KeyTable) {
  struct Case {
    SDL_Keycode sym;
    std::optional<bv_gui::Key> want;
  } cases[] = {
      {SDLK_a, bv_gui::Key::a},          {SDLK_z, bv_gui::Key::z},
      {SDLK_0, bv_gui::Key::num0},       {SDLK_9, bv_gui::Key::num9},
      {SDLK_KP_0, bv_gui::Key::num0},    {SDLK_KP_7, bv_gui::Key::num7},
      {SDLK_F1, bv_gui::Key::f1},        {SDLK_F12, bv_gui::Key::f12},
      {SDLK_ESCAPE, bv_gui::Key::escape}, {SDLK_BACKSPACE, bv_gui::Key::backspace},
      {SDLK_DELETE, bv_gui::Key::del},   {SDLK_PAGEDOWN, bv_gui::Key::page_down},
      {SDLK_RETURN, bv_gui::Key::enter}, {SDLK_UP, bv_gui::Key::arrow_up},
      {SDLK_F13, std::nullopt},          {SDLK_LSHIFT, std::nullopt},
      {SDLK_CAPSLOCK, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(SDL_GetKeyName(c.sym));
    EXPECT_EQ(gui_key(c.sym), c.want);
  }
}

TEST(MenuInput, TypedTextIsCleanUtf8) {
  // Each case is one SDL text event. Some literals are split in two because a hex escape takes in
  // all the hex digits that follow, so a letter c directly after \x7F would become part of the
  // escape.
  struct Case {
    std::string bytes;
    std::string want;  // empty: no text event
  } cases[] = {
      {"h\xC3\xA9", "h\xC3\xA9"},
      {"a\tb\x7F" "c", "abc"},              // control characters removed
      {"\xC2\x85x", "x"},                   // a C1 control too
      {"\xFFok", "\xEF\xBF\xBDok"},         // broken UTF-8 repaired
      {"\r\n", ""},
      {std::string(32, 'q'), std::string(32, 'q')},  // a full buffer without its terminator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The 32 letters fill the event's buffer to the last byte, so reading the text has to stop at
    // the buffer's size instead of looking for a zero.
    const SDL_Event e = text(c.bytes.data(), c.bytes.size());
    const auto in = raw_input({1280, 720}, {&e, 1}, 0.0);
    // If nothing is left after cleaning, as with a bare line break, the event has to vanish
    // altogether rather than arrive as an empty text.
    if (c.want.empty()) {
      EXPECT_TRUE(in.events.empty());
      continue;
    }
    ASSERT_EQ(in.events.size(), 1u);
    EXPECT_EQ(std::get<ev::Text>(in.events[0]).text, c.want);
  }
}

TEST(MenuInput, AClickLandsOnTheWidgetUnderItAtAnyScale) {
  // A button at canvas points (100, 100) to (200, 150), clicked in windows of three sizes.
  for (std::uint32_t width : {1280u, 1920u, 640u}) {
    SCOPED_TRACE(width);
    const std::uint32_t height = width * 9 / 16;
    const float s = menu_scale(width, height);
    // Goes from canvas points to window pixels, the reverse of what raw_input does. The cast cuts
    // off fractions: at scale 1.5, 187.5 becomes 187, which maps back to about 124.7 points and is
    // still well inside the button.
    const int px = static_cast<int>(150 * s), py = static_cast<int>(125 * s);
    bv_gui::Context ctx;
    const bv_gui::Rect rect{{100, 100}, {200, 150}};
    const bv_gui::Id id = bv_gui::Id::of("button");
    // Lives outside the passes and is only ever or-ed, so a click reported in one pass isn't lost
    // in a later one.
    bool clicked = false;
    auto frame = [&](std::vector<SDL_Event> events, double t) {
      ctx.run(raw_input({width, height}, events, t), [&](bv_gui::Context& c) {
        clicked |= c.interact(rect, id, bv_gui::Sense::click_only()).clicked;
      });
    };
    // Move, press and release each get a pass of their own with rising times, all at the same
    // pixel and on one context, which has to remember the press until the release.
    frame({motion(px, py)}, 0.0);
    frame({button(px, py, SDL_BUTTON_LEFT, true)}, 0.1);
    frame({button(px, py, SDL_BUTTON_LEFT, false)}, 0.2);
    EXPECT_TRUE(clicked);
  }
}

}  // namespace
