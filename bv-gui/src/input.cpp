/*
 * Turns raw events into the input state of one pass. begin_pass() builds a new state from the
 * previous one and the raw input, applying the events in order, and then moves the event list into
 * the result, where the key and text queries search it. Held state carries over, while scrolling
 * starts again each pass.
 */
#include "bv_gui/input.hpp"

#include <algorithm>
#include <cmath>

namespace bv_gui {

bool InputState::key_pressed(Key key) const noexcept {
  for (const Event& e : events) {
    if (const auto* k = std::get_if<event::KeyEvent>(&e); k && k->key == key && k->pressed) return true;
  }
  return false;
}

bool InputState::key_released(Key key) const noexcept {
  for (const Event& e : events) {
    if (const auto* k = std::get_if<event::KeyEvent>(&e); k && k->key == key && !k->pressed) return true;
  }
  return false;
}

std::string InputState::text() const {
  std::string out;
  for (const Event& e : events) {
    if (const auto* t = std::get_if<event::Text>(&e)) out += t->text;
  }
  return out;
}

InputState InputState::begin_pass(RawInput raw) const {
  InputState next;
  next.screen_rect = raw.screen_rect.value_or(screen_rect);
  const float ppp = raw.pixels_per_point.value_or(pixels_per_point);
  // A zero, negative or non-finite scale is dropped in favour of the previous one.
  next.pixels_per_point = (std::isfinite(ppp) && ppp > 0.0f) ? ppp : pixels_per_point;
  next.time = raw.time.value_or(time + 1.0 / 60.0);
  // A clock that steps back gives 0, so dt is never negative.
  next.dt = std::isfinite(next.time - time) ? std::max(next.time - time, 0.0) : 0.0;
  next.modifiers = raw.modifiers;
  next.keys_down = keys_down;

  PointerState& p = next.pointer;
  // Assigning through the base copies only the held part; the other pointer fields keep their
  // defaults.
  static_cast<PointerHeld&>(p) = pointer;
  const std::optional<Vec2> start_pos = p.latest_pos;

  auto track_move = [&](Vec2 pos) {
    if (!is_finite(pos)) return;
    p.latest_pos = pos;
    if (p.down[0] && p.press_origin && length(pos - *p.press_origin) > kMaxClickDistance) {
      // Stays set until the next press, so dragging away and back is not a click.
      p.moved_since_press = true;
    }
  };

  for (const Event& e : raw.events) {
    if (const auto* m = std::get_if<event::PointerMoved>(&e)) {
      track_move(m->pos);
    } else if (const auto* b = std::get_if<event::PointerButton>(&e)) {
      track_move(b->pos);
      const auto i = static_cast<std::size_t>(b->button);
      if (i >= kPointerButtons || !is_finite(b->pos)) continue;
      if (b->pressed) {
        // A repeated press of a held button does not count again. A press and release within one
        // pass set both flags, although down ends up false.
        if (!p.down[i]) p.pressed[i] = true;
        p.down[i] = true;
        if (i == 0) {
          p.press_origin = b->pos;
          p.press_start_time = next.time;
          p.moved_since_press = false;
        }
      } else {
        if (p.down[i]) p.released[i] = true;
        p.down[i] = false;
        if (i == 0 && !p.moved_since_press && p.press_origin) {
          p.click = true;
          // Both clicks must be close in time and in place.
          p.double_click = next.time - p.last_click_time < kMaxDoubleClickDelay &&
                           length(b->pos - p.last_click_pos) <= kMaxClickDistance;
          // A third click starts a new pair instead of being a second double click.
          p.last_click_time = p.double_click ? -1e9 : next.time;
          p.last_click_pos = b->pos;
        }
      }
    } else if (std::holds_alternative<event::PointerGone>(e)) {
      p.latest_pos.reset();
    } else if (const auto* s = std::get_if<event::Scroll>(&e)) {
      Vec2 d = s->delta;
      if (s->unit == ScrollUnit::line) d = d * kPointsPerScrollLine;
      if (s->unit == ScrollUnit::page) {
        // Pages scale with the screen: one page on a 600 point high screen scrolls 600 points.
        d = {d.x * next.screen_rect.width(), d.y * next.screen_rect.height()};
      }
      if (is_finite(d)) next.scroll_delta += d;
    } else if (const auto* k = std::get_if<event::KeyEvent>(&e)) {
      const auto i = static_cast<std::size_t>(k->key);
      if (i < kKeyCount) next.keys_down[i] = k->pressed;
    }
  }
  // The net movement over the pass; a pointer that has just appeared has no start and gets no
  // delta.
  if (p.latest_pos && start_pos) p.delta = *p.latest_pos - *start_pos;
  next.events = std::move(raw.events);
  return next;
}

}  // namespace bv_gui
