// A player's input as the action maps see it (one form from the window's event to the bound
// action's handler), and the input action maps: named maps of bindings from a key (with the
// keyboard modifiers it needs) to one bind action, a stack of pushed maps, and the global map
// consulted before the stack.
// An event yields at most one action with its value (1 on press, 0 on release, the scaled
// movement for an axis). Events carry key codes; a binding's text is turned into a code when it
// is bound, and each map's lookup from (device, code, modifiers) is compiled again whenever its
// bindings change. Also the vocabulary of key names: the game's name of each physical key, the
// aliases binding texts may use, and the parser of binding texts.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <SDL2/SDL_scancode.h>
#include <tl/expected.hpp>

#include <bv_gameplay/client/binds.hpp>

namespace bv_engine::input {

// A key, button or axis as a code on its device (bv_gameplay::client::binds::KeyCode): keyboard
// codes are the window system's scancodes of the keys the game names (`key_name`).
using bv_gameplay::client::binds::KeyCode;
using bv_gameplay::client::binds::kMouseX;
using bv_gameplay::client::binds::kMouseY;
using bv_gameplay::client::binds::kWheel;

struct InputEvent {
  enum class Kind : std::uint8_t {
    Button,  // a key or mouse button going down or up
    Axis,    // a mouse axis or the wheel moving by `value`
  };
  Kind kind = Kind::Button;
  bv_gameplay::client::binds::Device device = bv_gameplay::client::binds::Device::Keyboard;
  bool pressed = false;
  float value = 0.0f;
  KeyCode code = 0;
};

// One bound action as the maps hand it out: 1 on press, 0 on release (and for a press-only
// binding), the scaled movement for an axis.
struct Bound {
  bv_gameplay::client::binds::BindAction action = bv_gameplay::client::binds::BindAction::Unknown;
  double value = 0.0;
  friend bool operator==(const Bound&, const Bound&) = default;
};

using bv_gameplay::client::binds::BindAction;
using bv_gameplay::client::binds::Device;

// The keyboard modifier bits; left and right keys of a pair share one.
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kControl = 2;
inline constexpr std::uint8_t kAlt = 4;

inline constexpr std::string_view kGlobalMap = "GlobalActionMap";

// What a binding does: the action, and for axes the scale and the sign.
struct Action {
  bool press_only = false;  // yields an empty value on press and nothing else
  BindAction action{};
  bool invert = false;
  float scale = 1.0f;
};

struct Binding {
  std::string key;   // canonical key name
  std::string text;  // the key text as bound, shown as the binding's label
  bool press_only = false;
  BindAction action{};
  bool invert = false;
  float scale = 1.0f;
  Device device = Device::Keyboard;
  std::uint8_t modifiers = 0;
  // The key's code on its device; none for a name no event carries (kept and shown, never fired).
  std::optional<KeyCode> code;
};

using Yield = std::vector<Bound>;

// The game's name of a physical key; none for keys the game ignores.
std::optional<std::string_view> key_name(SDL_Scancode code);
// The code of a physical key the game names; none for keys it ignores.
std::optional<KeyCode> keyboard_code(SDL_Scancode code);
// Lower-cased, with the aliases of binding texts replaced ("esc" -> "escape", "lmb" -> "button0").
std::string canonical_key(std::string_view text);
// (modifier bits, canonical key) of a binding text such as "shift tab"; none when a word before
// the last is not a modifier word or the text has no words.
std::optional<std::pair<std::uint8_t, std::string>> parse_action(std::string_view text);
// The code of a canonical key name on a device ("w", "numpad8", "button0", "xaxis"); none for a
// name no event of that device carries.
std::optional<KeyCode> key_code(Device device, std::string_view name);
// The canonical name of a code on a device; empty for a code the game does not name.
std::string code_name(Device device, KeyCode code);

class Input {
 public:
  // Creates or empties the map and takes it off the stack.
  void new_map(std::string_view name);
  bool has_map(std::string_view name) const;
  // Moves an existing map to the top of the stack; an unknown name does nothing.
  void push_map(std::string_view name);
  // Takes the map off the stack wherever it stands; the map stays.
  void pop_map(std::string_view name);
  // The map's bindings in order; empty for an unknown map.
  const std::vector<Binding>& bindings(std::string_view name) const;
  // Binds the text in the map (created when missing), replacing a binding of the same device,
  // modifiers and key. Error: "ActionMap::bind: bad action \"...\"".
  [[nodiscard]] tl::expected<void, std::string> bind(std::string_view map, Device device, std::string_view text,
                                                     const Action& action);
  // The names of the maps an event is offered to: the global map first, then the stack from the
  // top.
  std::vector<std::string> dispatch_maps(bool global, bool stack) const;
  // Runs one event through the global map and/or the stack (the maps `dispatch_maps` names);
  // at most one pair. Keeps the modifiers and the keys down.
  Yield dispatch(bool global, bool stack, const InputEvent& event);
  // The same through the named maps, in the order given.
  Yield dispatch(const std::vector<std::string>& maps, const InputEvent& event);
  // Releases everything held (focus lost): (action, 0) per held binding that is not
  // press-only; the modifiers are cleared and no key is down any more.
  Yield release_all();

  // Whether a key or button went down through `dispatch` and has not come up since.
  bool down(Device device, KeyCode code) const;
  // The lower-cased names of the pushed maps, oldest first.
  std::vector<std::string> stack() const;
  std::uint8_t modifiers() const noexcept { return modifiers_; }

 private:
  // One map: its bindings as bound (the text layer) and their lookup by (device, code,
  // modifiers), compiled again whenever the bindings change.
  struct Map {
    std::string name;  // lower-cased
    std::vector<Binding> bindings;
    std::unordered_map<std::uint32_t, std::size_t> lookup;
    void compile();
  };
  // A key or button that is down, and the binding its press fired, if any.
  struct Held {
    bool bound = false;
    BindAction action{};
    bool press_only = false;
  };
  std::optional<std::size_t> find_map(std::string_view name) const;
  // The map's index; an unknown map is created empty.
  std::size_t map_for_change(std::string_view name);
  // The maps an event is offered to, as indices: the global map, then the stack from the top.
  std::vector<std::size_t> route(bool global, bool stack) const;
  Yield dispatch_in(const std::vector<std::size_t>& maps, const InputEvent& event);

  std::deque<Map> maps_;  // never shrinks: indices and each map's bindings stay where they are
  std::optional<std::size_t> global_;  // the global map, once it exists
  std::vector<std::size_t> stack_;  // pushed maps, oldest first
  std::unordered_map<std::uint32_t, Held> held_;  // by device and code
  std::uint8_t modifiers_ = 0;
};

}  // namespace bv_engine::input
