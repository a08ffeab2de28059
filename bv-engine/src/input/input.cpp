#include "bv_engine/input/input.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <bv_gameplay/client/move_state.hpp>
#include <bv_base/text.hpp>

namespace bv_engine::input {

namespace {

using bv_base::text::ascii_lower;

// The modifier bit of a canonical modifier key name; 0 for other keys.
std::uint8_t modifier_bit(std::string_view key) {
  if (key == "lshift" || key == "rshift") return kShift;
  if (key == "lcontrol" || key == "rcontrol") return kControl;
  if (key == "lalt" || key == "ralt") return kAlt;
  return 0;
}

// The bit a modifier word of a binding text adds; 0 for a word that is no modifier.
std::uint8_t modifier_word(std::string_view word) {
  const std::string w = ascii_lower(word);
  for (const char* m : {"shift", "lshift", "rshift"}) {
    if (w == m) return kShift;
  }
  for (const char* m : {"ctrl", "lctrl", "rctrl", "control", "lcontrol", "rcontrol"}) {
    if (w == m) return kControl;
  }
  for (const char* m : {"alt", "lalt", "ralt"}) {
    if (w == m) return kAlt;
  }
  return 0;
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const std::vector<Binding> kNoBindings;

}  // namespace

std::optional<std::string_view> key_name(SDL_Scancode code) {
  static constexpr std::string_view kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                                  "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  static constexpr std::string_view kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  static constexpr std::string_view kPad[] = {"numpad1", "numpad2", "numpad3", "numpad4", "numpad5",
                                              "numpad6", "numpad7", "numpad8", "numpad9", "numpad0"};
  static constexpr std::string_view kF[] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"};
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return kLetters[code - SDL_SCANCODE_A];
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return kDigits[code - SDL_SCANCODE_1];
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_0) return kPad[code - SDL_SCANCODE_KP_1];
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) return kF[code - SDL_SCANCODE_F1];
  switch (code) {
    case SDL_SCANCODE_GRAVE: return "tilde";
    case SDL_SCANCODE_BACKSLASH: return "backslash";
    case SDL_SCANCODE_LEFTBRACKET: return "lbracket";
    case SDL_SCANCODE_RIGHTBRACKET: return "rbracket";
    case SDL_SCANCODE_COMMA: return "comma";
    case SDL_SCANCODE_EQUALS: return "equals";
    case SDL_SCANCODE_MINUS: return "minus";
    case SDL_SCANCODE_PERIOD: return "period";
    case SDL_SCANCODE_APOSTROPHE: return "apostrophe";
    case SDL_SCANCODE_SEMICOLON: return "semicolon";
    case SDL_SCANCODE_SLASH: return "slash";
    case SDL_SCANCODE_LALT: return "lalt";
    case SDL_SCANCODE_RALT: return "ralt";
    case SDL_SCANCODE_LCTRL: return "lcontrol";
    case SDL_SCANCODE_RCTRL: return "rcontrol";
    case SDL_SCANCODE_LSHIFT: return "lshift";
    case SDL_SCANCODE_RSHIFT: return "rshift";
    case SDL_SCANCODE_BACKSPACE: return "backspace";
    case SDL_SCANCODE_CAPSLOCK: return "capslock";
    case SDL_SCANCODE_RETURN: return "return";
    case SDL_SCANCODE_SPACE: return "space";
    case SDL_SCANCODE_TAB: return "tab";
    case SDL_SCANCODE_ESCAPE: return "escape";
    case SDL_SCANCODE_DELETE: return "delete";
    case SDL_SCANCODE_END: return "end";
    case SDL_SCANCODE_HOME: return "home";
    case SDL_SCANCODE_INSERT: return "insert";
    case SDL_SCANCODE_PAGEDOWN: return "pagedown";
    case SDL_SCANCODE_PAGEUP: return "pageup";
    case SDL_SCANCODE_DOWN: return "down";
    case SDL_SCANCODE_LEFT: return "left";
    case SDL_SCANCODE_RIGHT: return "right";
    case SDL_SCANCODE_UP: return "up";
    case SDL_SCANCODE_KP_PLUS: return "add";
    case SDL_SCANCODE_KP_MINUS: return "subtract";
    case SDL_SCANCODE_KP_MULTIPLY: return "multiply";
    case SDL_SCANCODE_KP_DIVIDE: return "divide";
    case SDL_SCANCODE_KP_PERIOD: return "decimal";
    case SDL_SCANCODE_KP_ENTER: return "numpadenter";
    case SDL_SCANCODE_PRINTSCREEN: return "print";
    case SDL_SCANCODE_PAUSE: return "pause";
    default: return std::nullopt;
  }
}

std::string canonical_key(std::string_view text) {
  std::string key = ascii_lower(text);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kAliases{{
      {"esc", "escape"},     {"enter", "return"},    {"pgup", "pageup"},   {"pgdn", "pagedown"},
      {"alt", "lalt"},       {"shift", "lshift"},    {"ctrl", "lcontrol"}, {"control", "lcontrol"},
      {"lmb", "button0"},    {"button", "button0"},  {"mouse0", "button0"}, {"rmb", "button1"},
      {"mouse1", "button1"}, {"mmb", "button2"},     {"mouse2", "button2"},
  }};
  for (const auto& [alias, name] : kAliases) {
    if (key == alias) return std::string(name);
  }
  return key;
}

std::optional<std::pair<std::uint8_t, std::string>> parse_action(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  if (words.empty()) return std::nullopt;
  std::uint8_t modifiers = 0;
  for (std::size_t w = 0; w + 1 < words.size(); ++w) {
    const std::uint8_t bit = modifier_word(words[w]);
    if (bit == 0) return std::nullopt;
    modifiers |= bit;
  }
  return std::pair{modifiers, canonical_key(words.back())};
}

void Input::new_map(std::string_view name) {
  const std::string key = ascii_lower(name);
  std::erase(stack_, key);
  maps_[key].clear();
}

bool Input::has_map(std::string_view name) const { return maps_.contains(ascii_lower(name)); }

void Input::push_map(std::string_view name) {
  const std::string key = ascii_lower(name);
  if (!maps_.contains(key)) return;
  std::erase(stack_, key);
  stack_.push_back(key);
}

void Input::pop_map(std::string_view name) { std::erase(stack_, ascii_lower(name)); }

const std::vector<Binding>& Input::bindings(std::string_view name) const {
  const auto it = maps_.find(ascii_lower(name));
  return it == maps_.end() ? kNoBindings : it->second;
}

tl::expected<void, std::string> Input::bind(std::string_view map, Device device, std::string_view text,
                                            const Action& action) {
  const auto parsed = parse_action(text);
  if (!parsed) return tl::unexpected(fmt::format("ActionMap::bind: bad action {}", bv_base::text::quoted(text)));
  auto& list = maps_[ascii_lower(map)];
  const auto& [modifiers, key] = *parsed;
  std::erase_if(list, [&, &modifiers = modifiers, &key = key](const Binding& b) {
    return b.device == device && b.modifiers == modifiers && b.key == key;
  });
  list.push_back(Binding{key, std::string(text), action.press_only, action.action, action.invert, action.scale, device,
                         modifiers});
  return {};
}

std::vector<std::string> Input::dispatch_maps(bool global, bool stack) const {
  std::vector<std::string> out;
  const std::string global_key = ascii_lower(kGlobalMap);
  if (global && maps_.contains(global_key)) out.push_back(global_key);
  if (stack) {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (*it != global_key) out.push_back(*it);
    }
  }
  return out;
}

Yield Input::dispatch(const std::vector<std::string>& maps, const InputEvent& event) {
  const std::string key = canonical_key(event.key);
  const auto find = [&](std::uint8_t modifiers) -> const Binding* {
    for (const std::string& name : maps) {
      const auto it = maps_.find(name);
      if (it == maps_.end()) continue;
      for (const Binding& b : it->second) {
        if (b.device == event.device && b.key == key && b.modifiers == modifiers) return &b;
      }
    }
    return nullptr;
  };

  if (event.kind == InputEvent::Kind::Axis) {
    const Binding* b = find(modifiers_);
    if (!b || b->press_only) return {};
    float v = event.value * b->scale;
    if (b->invert) v = -v;
    return {{b->action, bv_gameplay::client::binds::script_digits(v)}};
  }

  const std::uint8_t own_bit = event.device == Device::Keyboard ? modifier_bit(key) : 0;
  if (own_bit != 0) {
    if (event.pressed) {
      modifiers_ |= own_bit;
    } else {
      modifiers_ &= static_cast<std::uint8_t>(~own_bit);
    }
  }
  auto held_key = std::pair{event.device, key};
  if (!event.pressed) {
    const auto it = held_.find(held_key);
    if (it == held_.end()) return {};
    const Binding released = it->second;
    held_.erase(it);
    if (released.press_only) return {};
    return {{released.action, 0.0}};
  }
  if (held_.contains(held_key)) return {};
  const std::uint8_t in_force = modifiers_ & static_cast<std::uint8_t>(~own_bit);
  const Binding* b = find(in_force);
  if (!b) return {};
  Binding copy = *b;
  copy.modifiers = in_force;
  held_.emplace(std::move(held_key), copy);
  return {{copy.action, copy.press_only ? 0.0 : 1.0}};
}

Yield Input::release_all() {
  Yield out;
  for (const auto& [k, b] : held_) {
    if (!b.press_only) out.push_back({b.action, 0.0});
  }
  held_.clear();
  modifiers_ = 0;
  return out;
}

}  // namespace bv_engine::input
