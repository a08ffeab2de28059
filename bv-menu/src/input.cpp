/*
 * Turns SDL2 window events into the GUI library's input for one frame. The raw_input function
 * walks the events in order, sends keys, buttons and modifier masks through small mapping
 * functions, and divides window pixels by the menu scale so that the GUI works in logical units.
 * Keys and buttons without a GUI counterpart are dropped. The modifier state is carried along the
 * walk, so the order of the events matters.
 */
#include "bv_menu/input.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "bv_base/utf8.hpp"

namespace bv_menu::input {

namespace {

using bv_gui::Key;

// Control characters (C0, DEL, C1) never reach a text field.
std::string printable(std::string_view raw) {
  return bv_base::utf8::without_controls(bv_base::utf8::lossy(raw));
}

}  // namespace

// The tighter side decides: 1920x1080 gives min(1.5, 1.5) = 1.5 and 800x600 gives min(0.625,
// 0.833) = 0.625. The floor of 0.5 also keeps the later division away from zero when a window
// reports a size of 0.
float menu_scale(std::uint32_t width, std::uint32_t height) noexcept {
  const float s = std::min(static_cast<float>(width) / 1280.0f, static_cast<float>(height) / 720.0f);
  return std::max(s, 0.5f);
}

// The range checks add an offset to the first key of a run, which needs both enums to list
// letters, digits and F1 to F12 consecutively. SDLK_c, for example, is Key::a + 2.
std::optional<Key> gui_key(SDL_Keycode key) noexcept {
  if (key >= SDLK_a && key <= SDLK_z) {
    return static_cast<Key>(static_cast<int>(Key::a) + (key - SDLK_a));
  }
  if (key >= SDLK_0 && key <= SDLK_9) {
    return static_cast<Key>(static_cast<int>(Key::num0) + (key - SDLK_0));
  }
  // SDL puts keypad 0 after keypad 9, so this run starts at 1 and keypad 0 has its own case below.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
    return static_cast<Key>(static_cast<int>(Key::num1) + (key - SDLK_KP_1));
  }
  if (key >= SDLK_F1 && key <= SDLK_F12) {
    return static_cast<Key>(static_cast<int>(Key::f1) + (key - SDLK_F1));
  }
  switch (key) {
    case SDLK_KP_0: return Key::num0;
    case SDLK_DOWN: return Key::arrow_down;
    case SDLK_LEFT: return Key::arrow_left;
    case SDLK_RIGHT: return Key::arrow_right;
    case SDLK_UP: return Key::arrow_up;
    case SDLK_ESCAPE: return Key::escape;
    case SDLK_TAB: return Key::tab;
    case SDLK_BACKSPACE: return Key::backspace;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return Key::enter;
    case SDLK_SPACE: return Key::space;
    case SDLK_INSERT: return Key::insert;
    case SDLK_DELETE: return Key::del;
    case SDLK_HOME: return Key::home;
    case SDLK_END: return Key::end;
    case SDLK_PAGEUP: return Key::page_up;
    case SDLK_PAGEDOWN: return Key::page_down;
    default: return std::nullopt;
  }
}

bv_gui::Modifiers gui_modifiers(std::uint16_t mod) noexcept {
  return {(mod & KMOD_ALT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0};
}

std::optional<bv_gui::PointerButton> gui_button(std::uint8_t sdl_button) noexcept {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return bv_gui::PointerButton::primary;
    case SDL_BUTTON_RIGHT: return bv_gui::PointerButton::secondary;
    case SDL_BUTTON_MIDDLE: return bv_gui::PointerButton::middle;
    default: return std::nullopt;
  }
}

bv_gui::RawInput raw_input(std::array<std::uint32_t, 2> window_size,
                           std::span<const SDL_Event> events, double time, std::uint16_t held) {
  const float scale = menu_scale(window_size[0], window_size[1]);
  bv_gui::RawInput in;
  in.pixels_per_point = scale;
  // The logical screen is the window divided by the scale: 1920x1080 at 1.5 becomes 1280x720, and
  // a pointer at pixel (960, 540) lands on (640, 360).
  in.screen_rect = bv_gui::Rect{{0.0f, 0.0f},
                                {static_cast<float>(window_size[0]) / scale,
                                 static_cast<float>(window_size[1]) / scale}};
  in.time = time;
  // Starts from the modifiers held on entry; key events then update it, so a click carries the
  // state at its own place in the list.
  bv_gui::Modifiers mods = gui_modifiers(held);
  const auto at = [scale](std::int32_t x, std::int32_t y) {
    return bv_gui::Vec2{static_cast<float>(x) / scale, static_cast<float>(y) / scale};
  };
  namespace ev = bv_gui::event;
  for (const SDL_Event& e : events) {
    switch (e.type) {
      case SDL_MOUSEMOTION:
        in.events.emplace_back(ev::PointerMoved{at(e.motion.x, e.motion.y)});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const auto button = gui_button(e.button.button);
        if (!button) continue;
        in.events.emplace_back(ev::PointerButton{at(e.button.x, e.button.y), *button,
                                                 e.type == SDL_MOUSEBUTTONDOWN, mods});
        break;
      }
      case SDL_MOUSEWHEEL: {
        // Up (away from the user) moves the content down; right moves it left.
        float dx = e.wheel.preciseX, dy = e.wheel.preciseY;
        // A flipped wheel reports both axes with opposite signs, so they are turned back before
        // use.
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
        if (dx != 0.0f || dy != 0.0f) {
          in.events.emplace_back(ev::Scroll{{-dx, dy}, bv_gui::ScrollUnit::line});
        }
        break;
      }
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) in.events.emplace_back(ev::PointerGone{});
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // Set before the key lookup because Ctrl, Shift and Alt have no GUI key: their events add
        // nothing to the list but must still change the modifiers.
        mods = gui_modifiers(e.key.keysym.mod);
        const auto key = gui_key(e.key.keysym.sym);
        if (!key) break;
        in.events.emplace_back(
            ev::KeyEvent{*key, e.type == SDL_KEYDOWN, e.key.repeat != 0, mods});
        break;
      }
      case SDL_TEXTINPUT: {
        // The length is bounded by the array, so the read stays inside it even without a
        // terminating zero.
        const std::size_t n = strnlen(e.text.text, sizeof e.text.text);
        std::string text = printable(std::string_view(e.text.text, n));
        if (!text.empty()) in.events.emplace_back(ev::Text{std::move(text)});
        break;
      }
      default: break;
    }
  }
  in.modifiers = mods;
  return in;
}

}  // namespace bv_menu::input
