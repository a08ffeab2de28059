/*
 * Turns key, button and axis events into script actions through named maps of bindings. bind()
 * parses a text such as "ctrl a" into modifiers and a key, stores it in a map and recompiles that
 * map's lookup table. dispatch() picks the maps to search, the global one first and then the stack
 * from the top down, and the first map holding the exact chord wins. The held table remembers what
 * each press fired, so the release ends that same action whatever has happened to maps or
 * modifiers since. The stack and the global entry refer to maps by index, so maps must not be
 * reordered or removed.
 */
#include "bv_engine/input/input.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include <bv_gameplay/client/move_state.hpp>
#include <bv_base/text.hpp>

namespace bv_engine::input {

namespace {

using bv_base::text::ascii_lower;

// The chat line names its keys by their codes where the window system cannot be seen.
static_assert([] {
  using namespace bv_gameplay::client::binds::key_codes;
  // Scancodes are compared at compile time, so a mismatch stops the build instead of sending chat
  // keys astray.
  return kReturn == SDL_SCANCODE_RETURN && kEscape == SDL_SCANCODE_ESCAPE && kBackspace == SDL_SCANCODE_BACKSPACE &&
         kTab == SDL_SCANCODE_TAB && kTilde == SDL_SCANCODE_GRAVE && kF1 == SDL_SCANCODE_F1 &&
         kDown == SDL_SCANCODE_DOWN && kUp == SDL_SCANCODE_UP && kNumpadEnter == SDL_SCANCODE_KP_ENTER;
}());

// The modifier bit of a modifier key's code; 0 for other keys.
std::uint8_t modifier_bit(KeyCode code) {
  switch (code) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return kShift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return kControl;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return kAlt;
    default: return 0;
  }
}

// A key of a device, as the held table and the maps' lookups know it.
std::uint32_t device_code(Device device, KeyCode code) {
  return static_cast<std::uint32_t>(device) << 16 | code;
}
// Packs a chord into one integer: modifiers from bit 24, device from bit 16, code below. The
// device part keeps mouse button 4 apart from the A key, whose scancode is also 4.
std::uint32_t lookup_key(Device device, KeyCode code, std::uint8_t modifiers) {
  return static_cast<std::uint32_t>(modifiers) << 24 | device_code(device, code);
}

constexpr std::pair<std::string_view, KeyCode> kMouseAxes[] = {{"xaxis", kMouseX}, {"yaxis", kMouseY},
                                                               {"zaxis", kWheel}};
constexpr std::string_view kButton = "button";
constexpr unsigned kMaxButton = 255;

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

// Lives as long as the program, so bindings() can return a reference even for an unknown map.
const std::vector<Binding> kNoBindings;

}  // namespace

// Gives the one canonical name of a key. Keys without a name here cannot be bound, since
// key_code() searches these same names.
std::optional<std::string_view> key_name(SDL_Scancode code) {
  static constexpr std::string_view kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                                  "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
  static constexpr std::string_view kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
  static constexpr std::string_view kPad[] = {"numpad1", "numpad2", "numpad3", "numpad4", "numpad5",
                                              "numpad6", "numpad7", "numpad8", "numpad9", "numpad0"};
  static constexpr std::string_view kF[] = {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"};
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return kLetters[code - SDL_SCANCODE_A];
  // SDL orders the digit row 1 to 9 and then 0, hence the order of kDigits: SDL_SCANCODE_0 lies 9
  // past SDL_SCANCODE_1 and picks the last entry. The keypad digits follow the same order.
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

std::optional<KeyCode> keyboard_code(SDL_Scancode code) {
  if (!key_name(code)) return std::nullopt;
  return static_cast<KeyCode>(code);
}

// Lowers the case and folds aliases into one spelling, so "Esc" and "escape" name the same
// binding. Unknown names pass through lowercased; key_code() decides later whether they exist.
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

// Splits on blanks; the last word is the key and each word before it must be a modifier. "Ctrl
// Shift A" gives control plus shift with key "a", a lone "shift" gives no modifiers with key
// "lshift", and "a b" or a blank text gives nothing.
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

// Expects a name already passed through canonical_key(): the comparison is case-sensitive and
// knows no aliases.
std::optional<KeyCode> key_code(Device device, std::string_view name) {
  if (device == Device::Mouse) {
    for (const auto& [axis, code] : kMouseAxes) {
      if (name == axis) return code;
    }
    // "button{}" with the button number as the window gives it: no sign, no leading zero.
    if (!name.starts_with(kButton)) return std::nullopt;
    const std::string_view digits = name.substr(kButton.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    unsigned n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The end check rejects trailing characters and the range check larger numbers: "button12"
    // gives 12, while "button1x" and "button256" give nothing.
    if (ec != std::errc{} || end != digits.data() + digits.size() || n > kMaxButton) return std::nullopt;
    return static_cast<KeyCode>(n);
  }
  for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
    // A scancode without a name yields an empty optional, which equals no string, so even an empty
    // name finds nothing.
    if (key_name(static_cast<SDL_Scancode>(code)) == name) return static_cast<KeyCode>(code);
  }
  return std::nullopt;
}

// The reverse of key_code(); an empty string means the code has no name.
std::string code_name(Device device, KeyCode code) {
  if (device == Device::Mouse) {
    for (const auto& [axis, c] : kMouseAxes) {
      if (code == c) return std::string(axis);
    }
    return code <= kMaxButton ? fmt::format("{}{}", kButton, code) : std::string();
  }
  if (code >= SDL_NUM_SCANCODES) return {};
  return std::string(key_name(static_cast<SDL_Scancode>(code)).value_or(""));
}

// Must run after every change to bindings, because the table stores positions in that list and an
// erase shifts them.
void Input::Map::compile() {
  lookup.clear();
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const Binding& b = bindings[i];
    // Bindings whose key has no code stay in the list but are left out here, so they never fire.
    if (b.code) lookup.emplace(lookup_key(b.device, *b.code, b.modifiers), i);
  }
}

// Map names are stored in lower case, so lowering the argument makes the search case-insensitive.
std::optional<std::size_t> Input::find_map(std::string_view name) const {
  const std::string key = ascii_lower(name);
  for (std::size_t i = 0; i < maps_.size(); ++i) {
    if (maps_[i].name == key) return i;
  }
  return std::nullopt;
}

// Finds the map or appends an empty one. Appending leaves existing indices valid, and creating the
// global map records its index for route().
std::size_t Input::map_for_change(std::string_view name) {
  if (const auto found = find_map(name)) return *found;
  maps_.push_back(Map{ascii_lower(name), {}, {}});
  if (maps_.back().name == ascii_lower(kGlobalMap)) global_ = maps_.size() - 1;
  return maps_.size() - 1;
}

// Empties an existing map instead of replacing it, so its index stays the same; it also leaves the
// stack and must be pushed again to take part.
void Input::new_map(std::string_view name) {
  const std::size_t index = map_for_change(name);
  std::erase(stack_, index);
  maps_[index].bindings.clear();
  maps_[index].compile();
}

bool Input::has_map(std::string_view name) const { return find_map(name).has_value(); }

void Input::push_map(std::string_view name) {
  const auto index = find_map(name);
  if (!index) return;
  // Erasing first means a map is on the stack at most once; pushing it again moves it to the top.
  std::erase(stack_, *index);
  stack_.push_back(*index);
}

void Input::pop_map(std::string_view name) {
  // Removes the map wherever it sits in the stack, not just from the top.
  if (const auto index = find_map(name)) std::erase(stack_, *index);
}

const std::vector<Binding>& Input::bindings(std::string_view name) const {
  const auto index = find_map(name);
  return index ? maps_[*index].bindings : kNoBindings;
}

tl::expected<void, std::string> Input::bind(std::string_view map, Device device, std::string_view text,
                                            const Action& action) {
  const auto parsed = parse_action(text);
  // Parsing comes before map_for_change(), so a bad text does not create a map as a side effect.
  if (!parsed) return tl::unexpected(fmt::format("ActionMap::bind: bad action {}", bv_base::text::quoted(text)));
  Map& target = maps_[map_for_change(map)];
  auto& list = target.bindings;
  const auto& [modifiers, key] = *parsed;
  // Binding the same chord on the same device again replaces the old entry. The named captures are
  // there because some compilers refuse to capture structured bindings implicitly.
  std::erase_if(list, [&, &modifiers = modifiers, &key = key](const Binding& b) {
    return b.device == device && b.modifiers == modifiers && b.key == key;
  });
  // A key name unknown to the device is not an error: the binding is stored without a code and
  // remains visible through bindings().
  list.push_back(Binding{key, std::string(text), action.press_only, action.action, action.invert, action.scale, device,
                         modifiers, key_code(device, key)});
  target.compile();
  return {};
}

std::vector<std::string> Input::dispatch_maps(bool global, bool stack) const {
  std::vector<std::string> out;
  for (const std::size_t index : route(global, stack)) out.push_back(maps_[index].name);
  return out;
}

// Lists map indices in search order. With global map g and a stack of a, then b on top, the result
// is g, b, a.
std::vector<std::size_t> Input::route(bool global, bool stack) const {
  std::vector<std::size_t> out;
  if (global && global_) out.push_back(*global_);
  if (stack) {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      // The global map is skipped here even when it was pushed, so it keeps its first place, or
      // stays out when global is false. An unset global_ equals no index.
      if (*it != global_) out.push_back(*it);
    }
  }
  return out;
}

std::vector<std::string> Input::stack() const {
  std::vector<std::string> names;
  for (const std::size_t index : stack_) names.push_back(maps_[index].name);
  return names;
}

// Also true for a held key that no binding took.
bool Input::down(Device device, KeyCode code) const { return held_.contains(device_code(device, code)); }

Yield Input::dispatch(bool global, bool stack, const InputEvent& event) {
  return dispatch_in(route(global, stack), event);
}

// Searches the named maps in the order given and drops unknown names; the stack plays no part.
Yield Input::dispatch(const std::vector<std::string>& maps, const InputEvent& event) {
  std::vector<std::size_t> indices;
  for (const std::string& name : maps) {
    if (const auto index = find_map(name)) indices.push_back(*index);
  }
  return dispatch_in(indices, event);
}

Yield Input::dispatch_in(const std::vector<std::size_t>& maps, const InputEvent& event) {
  const auto find = [&](std::uint8_t modifiers) -> const Binding* {
    // The modifiers must match exactly: with shift held, a binding on plain "a" is not found, and
    // there is no fallback to it.
    const std::uint32_t wanted = lookup_key(event.device, event.code, modifiers);
    for (const std::size_t index : maps) {
      const Map& map = maps_[index];
      if (const auto it = map.lookup.find(wanted); it != map.lookup.end()) return &map.bindings[it->second];
    }
    return nullptr;
  };

  if (event.kind == InputEvent::Kind::Axis) {
    const Binding* b = find(modifiers_);
    if (!b || b->press_only) return {};
    // Scaling comes before inversion: a value of 2 with scale 0.5 and invert set becomes -1.
    float v = event.value * b->scale;
    if (b->invert) v = -v;
    return {{b->action, bv_gameplay::client::binds::script_digits(v)}};
  }

  // Only keyboard codes are tested, because a mouse button number can equal a scancode; left shift
  // is 225, within the button range.
  const std::uint8_t own_bit = event.device == Device::Keyboard ? modifier_bit(event.code) : 0;
  // Modifier state follows the key whether or not it is bound, and before the lookup, so the next
  // key sees it.
  if (own_bit != 0) {
    if (event.pressed) {
      modifiers_ |= own_bit;
    } else {
      modifiers_ &= static_cast<std::uint8_t>(~own_bit);
    }
  }
  const std::uint32_t held_key = device_code(event.device, event.code);
  if (!event.pressed) {
    const auto it = held_.find(held_key);
    // A release without a recorded press, for instance after release_all(), fires nothing.
    if (it == held_.end()) return {};
    // Copied out because the erase destroys the entry.
    const Held released = it->second;
    held_.erase(it);
    if (!released.bound || released.press_only) return {};
    return {{released.action, 0.0}};
  }
  // The key is down whether or not a binding takes it; a repeat of a bound key fires nothing.
  Held& held = held_[held_key];
  if (held.bound) return {};
  // A modifier key's own bit is masked out: "lshift" is stored without modifiers and would
  // otherwise never match its own press.
  const Binding* b = find(modifiers_ & static_cast<std::uint8_t>(~own_bit));
  if (!b) return {};
  // Stores the action itself, so the release still reaches it after the map is popped or the key
  // is bound anew.
  held = Held{true, b->action, b->press_only};
  // A press-only action gets 0.0 once, here, and nothing on release; others get 1.0 now and 0.0
  // later.
  return {{b->action, b->press_only ? 0.0 : 1.0}};
}

// Ends the actions still held, for the caller to run, and forgets all key state. Releases that
// arrive afterwards fire nothing, and a modifier still held down counts again only after a new
// press event.
Yield Input::release_all() {
  Yield out;
  for (const auto& [k, held] : held_) {
    if (held.bound && !held.press_only) out.push_back({held.action, 0.0});
  }
  held_.clear();
  modifiers_ = 0;
  return out;
}

}  // namespace bv_engine::input
