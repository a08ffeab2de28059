// The menus' input from window events: scaling to the 1280 x 720 canvas and who owns the
// pointer, the buttons and the wheel.
#include <gtest/gtest.h>

#include <variant>

#include "bv_engine/menu/window_input.hpp"

namespace {

using bv_engine::menu::PointerInput;
using bv_engine::menu::window_raw_input;
namespace ev = bv_gui::event;

SDL_Event motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event button(Uint8 which, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = which;
  return e;
}

SDL_Event window_left() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_LEAVE;
  return e;
}

// Only the precise amount is set, not the whole-step y, so the collector must not depend on y to
// see a scroll.
SDL_Event wheel(float y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseY = y;
  return e;
}

TEST(MenuInput, ScreenInMenuPoints) {
  struct Case {
    std::uint32_t w, h;
    float ppp, screen_w, screen_h;
  };
  // The scale is the smaller of w / 1280 and h / 720, but at least 0.5. 1000 x 1000 gives
  // min(0.78125, 1.39) = 0.78125 and so 1280 x 1280 points; 400 x 300 would give 0.3125, is held
  // at 0.5 and becomes 800 x 600.
  const Case cases[] = {{1920, 1080, 1.5f, 1280, 720}, {400, 300, 0.5f, 800, 600}, {1000, 1000, 0.78125f, 1280, 1280}};
  for (const Case& c : cases) {
    PointerInput pointer;
    const auto in = window_raw_input(nullptr, pointer, c.w, c.h, 2.5);
    ASSERT_TRUE(in.screen_rect);
    EXPECT_FLOAT_EQ(in.screen_rect->max.x, c.screen_w) << c.w << " x " << c.h;
    EXPECT_FLOAT_EQ(in.screen_rect->max.y, c.screen_h) << c.w << " x " << c.h;
    EXPECT_FLOAT_EQ(*in.pixels_per_point, c.ppp);
    EXPECT_EQ(in.time, 2.5);
  }
}

TEST(MenuInput, PointerScaledAndGated) {
  PointerInput pointer;
  // The first flag says the pointer is free, the second that the menus own the input. At 1920 x
  // 1080 the scale is 1.5, so (300, 150) becomes (200, 100).
  pointer.window_event(motion(300, 150), 1920, 1080, true, true);
  ASSERT_EQ(pointer.events.size(), 1u);
  const auto& moved = std::get<ev::PointerMoved>(pointer.events[0]);
  EXPECT_FLOAT_EQ(moved.pos.x, 200.0f);
  EXPECT_FLOAT_EQ(moved.pos.y, 100.0f);
  pointer.window_event(button(SDL_BUTTON_LEFT, true), 1920, 1080, true, true);
  ASSERT_EQ(pointer.events.size(), 2u);
  EXPECT_TRUE(std::get<ev::PointerButton>(pointer.events[1]).pressed);
  // Events pile up until a frame takes them; no frame runs here, so the test empties the list
  // itself.
  pointer.events.clear();

  // Captured pointer: no moves; game owns the input: no buttons and no wheel.
  pointer.window_event(motion(10, 10), 1920, 1080, false, true);
  pointer.window_event(button(SDL_BUTTON_LEFT, true), 1920, 1080, true, false);
  pointer.window_event(wheel(1.0f), 1920, 1080, true, false);
  EXPECT_TRUE(pointer.events.empty());
  // A fourth button never reaches the menus.
  pointer.window_event(button(SDL_BUTTON_X1, true), 1920, 1080, true, true);
  EXPECT_TRUE(pointer.events.empty());
  pointer.window_event(wheel(1.0f), 1920, 1080, true, true);
  ASSERT_EQ(pointer.events.size(), 1u);
  EXPECT_EQ(std::get<ev::Scroll>(pointer.events[0]).unit, bv_gui::ScrollUnit::line);
  pointer.events.clear();

  // After leaving the window a press is dropped until the pointer moves back.
  pointer.window_event(window_left(), 1920, 1080, true, true);
  pointer.window_event(button(SDL_BUTTON_LEFT, true), 1920, 1080, true, true);
  // The one event is the leave itself; the press after it added nothing.
  ASSERT_EQ(pointer.events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::PointerGone>(pointer.events[0]));
  pointer.window_event(motion(5, 5), 1920, 1080, true, true);
  pointer.window_event(button(SDL_BUTTON_LEFT, true), 1920, 1080, true, true);
  // PointerGone is still in the list, followed by the move and the press that the move allowed
  // again.
  EXPECT_EQ(pointer.events.size(), 3u);
}

TEST(MenuInput, KeysFromTheAdapterPointerFromTheCollector) {
  std::vector<SDL_Event> adapter;
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_RETURN;
  key.key.keysym.mod = KMOD_LSHIFT;
  adapter.push_back(key);
  // The adapter's own pointer events are dropped: the collector decides about those.
  adapter.push_back(motion(1, 1));
  PointerInput pointer;
  pointer.window_event(motion(640, 360), 1280, 720, true, true);
  const auto in = window_raw_input(&adapter, pointer, 1280, 720, 1.0);
  // The key comes first, then the collector's move. Had the adapter's motion slipped through,
  // there would be three events.
  ASSERT_EQ(in.events.size(), 2u);
  EXPECT_EQ(std::get<ev::KeyEvent>(in.events[0]).key, bv_gui::Key::enter);
  // At 1280 x 720 the scale is 1, so 640 stays 640; the adapter's motion would have given 1.
  EXPECT_FLOAT_EQ(std::get<ev::PointerMoved>(in.events[1]).pos.x, 640.0f);
  // Shift is known only from the modifier bits of the key event, as no shift key press was sent.
  EXPECT_TRUE(in.modifiers.shift);
  EXPECT_TRUE(pointer.events.empty()) << "the frame took the collector's events";
}

}  // namespace
