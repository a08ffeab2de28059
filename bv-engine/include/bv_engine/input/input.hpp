// Input action maps: named maps of bindings from a key (with the keyboard modifiers it needs)
// to one bind action, a stack of pushed maps, and the global map consulted before the stack.
// An event yields at most one action with its value (1 on press, 0 on release, the scaled
// movement for an axis). Also the vocabulary of key names: the game's name of each physical
// key, the aliases binding texts may use, and the parser of binding texts.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <SDL2/SDL_scancode.h>
#include <tl/expected.hpp>

#include <bv_gameplay/client/binds.hpp>

#include "bv_engine/input/event.hpp"

namespace bv_engine::input {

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
};

using Yield = std::vector<Bound>;

// The game's name of a physical key; none for keys the game ignores.
std::optional<std::string_view> key_name(SDL_Scancode code);
// Lower-cased, with the aliases of binding texts replaced ("esc" -> "escape", "lmb" -> "button0").
std::string canonical_key(std::string_view text);
// (modifier bits, canonical key) of a binding text such as "shift tab"; none when a word before
// the last is not a modifier word or the text has no words.
std::optional<std::pair<std::uint8_t, std::string>> parse_action(std::string_view text);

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
  // The maps an event is offered to: the global map first, then the stack from the top.
  std::vector<std::string> dispatch_maps(bool global, bool stack) const;
  // Runs one event through the maps; at most one pair.
  Yield dispatch(const std::vector<std::string>& maps, const InputEvent& event);
  // Releases everything held (focus lost): (action, 0) per held binding that is not
  // press-only; the modifiers are cleared.
  Yield release_all();

  const std::vector<std::string>& stack() const noexcept { return stack_; }
  std::uint8_t modifiers() const noexcept { return modifiers_; }

 private:
  struct HeldHash {
    std::size_t operator()(const std::pair<Device, std::string>& k) const noexcept {
      return std::hash<std::string>{}(k.second) ^ static_cast<std::size_t>(k.first);
    }
  };
  std::vector<std::string> stack_;
  std::unordered_map<std::string, std::vector<Binding>> maps_;
  std::unordered_map<std::pair<Device, std::string>, Binding, HeldHash> held_;
  std::uint8_t modifiers_ = 0;
};

}  // namespace bv_engine::input
