// The input of one GUI pass: what the window adapter hands in (`RawInput`, in points) and the
// state a pass reads (`InputState`).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bv_gui/geom.hpp"

namespace bv_gui {

enum class PointerButton : std::uint8_t { primary, secondary, middle };
inline constexpr std::size_t kPointerButtons = 3;

enum class Key : std::uint8_t {
  arrow_down, arrow_left, arrow_right, arrow_up,
  escape, tab, backspace, enter, space, insert, del, home, end, page_up, page_down,
  num0, num1, num2, num3, num4, num5, num6, num7, num8, num9,
  a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};
inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::f12) + 1;

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class ScrollUnit : std::uint8_t { point, line, page };

namespace event {
struct PointerMoved {
  Vec2 pos;
};
struct PointerButton {
  Vec2 pos;
  bv_gui::PointerButton button = bv_gui::PointerButton::primary;
  bool pressed = false;
  Modifiers modifiers;
};
// The pointer left the window.
struct PointerGone {};
// Wheel or touchpad movement; positive y moves the content down (wheel turned up). Touchpads
// report points, wheels lines (notches), some devices pages.
struct Scroll {
  Vec2 delta;
  ScrollUnit unit = ScrollUnit::point;
};
struct KeyEvent {
  Key key = Key::escape;
  bool pressed = false;
  bool repeat = false;
  Modifiers modifiers;
};
// Typed text (UTF-8), already composed; no control characters.
struct Text {
  std::string text;
};
}  // namespace event

using Event = std::variant<event::PointerMoved, event::PointerButton, event::PointerGone,
                           event::Scroll, event::KeyEvent, event::Text>;

// One wheel notch scrolls this many points; a page is the screen's height (or width).
inline constexpr float kPointsPerScrollLine = 50.0f;

struct RawInput {
  // The visible area in points; none keeps the previous one (1280 x 720 at first).
  std::optional<Rect> screen_rect;
  // None keeps the context's current scale.
  std::optional<float> pixels_per_point;
  // Seconds since some fixed start; none advances by 1/60 s.
  std::optional<double> time;
  Modifiers modifiers;
  std::vector<Event> events;
};

// Pointer clicks: a press and release that stay within kMaxClickDistance points of each other.
// A second click within kMaxDoubleClickDelay seconds of the first is a double click.
inline constexpr float kMaxClickDistance = 6.0f;
inline constexpr double kMaxDoubleClickDelay = 0.3;

// What the pointer keeps from one pass to the next; the next pass starts from a copy of it.
struct PointerHeld {
  std::optional<Vec2> latest_pos;
  // Where the current (or last) primary press began.
  std::optional<Vec2> press_origin;
  double press_start_time = 0.0;
  std::array<bool, kPointerButtons> down{};
  // The pointer moved more than the click distance since the primary press.
  bool moved_since_press = false;
  double last_click_time = -1e9;
  Vec2 last_click_pos;
};

// The held state and what happened during this pass, which the next pass starts without.
struct PointerState : PointerHeld {
  // Movement of the pointer during this pass.
  Vec2 delta;
  std::array<bool, kPointerButtons> pressed{};   // went down during this pass
  std::array<bool, kPointerButtons> released{};  // went up during this pass
  // The primary press of this pass's release stayed a click, and was the second in a row.
  bool click = false;
  bool double_click = false;
};

struct InputState {
  Rect screen_rect{{0.0f, 0.0f}, {1280.0f, 720.0f}};
  float pixels_per_point = 1.0f;
  double time = 0.0;
  // Seconds since the previous pass.
  double dt = 1.0 / 60.0;
  Modifiers modifiers;
  PointerState pointer;
  // The scrolling of this pass, in points, whatever unit the events came in.
  Vec2 scroll_delta;
  std::array<bool, kKeyCount> keys_down{};
  std::vector<Event> events;

  bool key_down(Key key) const noexcept { return keys_down[static_cast<std::size_t>(key)]; }
  // A press (or key repeat) of the key during this pass.
  bool key_pressed(Key key) const noexcept;
  bool key_released(Key key) const noexcept;
  // The text typed during this pass, in order.
  std::string text() const;
  bool pointer_pressed(PointerButton b = PointerButton::primary) const noexcept {
    return pointer.pressed[static_cast<std::size_t>(b)];
  }
  bool pointer_released(PointerButton b = PointerButton::primary) const noexcept {
    return pointer.released[static_cast<std::size_t>(b)];
  }
  bool pointer_down(PointerButton b = PointerButton::primary) const noexcept {
    return pointer.down[static_cast<std::size_t>(b)];
  }

  // The next pass's state: previous held keys, buttons and pointer, plus the new events.
  InputState begin_pass(RawInput raw) const;
};

}  // namespace bv_gui
