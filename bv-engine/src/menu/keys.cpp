/*
 * Turns the engine's key bindings into the readable rows of the options screen. key_bindings pairs
 * each fixed row with an action, gathers the MoveMap bindings for it and labels each through
 * key_label. key_label splits a binding text into words and has word_label name each one.
 */
#include "bv_engine/menu/keys.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include <bv_base/text.hpp>
#include <bv_gameplay/client/binds.hpp>

#include "game/numbers.hpp"

namespace bv_engine::menu {

namespace {

// Keys must be lower case, because word_label lowers the word before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kWords{{
    {"xaxis", "Mouse X"},
    {"yaxis", "Mouse Y"},
    {"zaxis", "Wheel"},
    {"button0", "Mouse 1"},
    {"button1", "Mouse 2"},
    {"button2", "Mouse 3"},
    {"return", "Enter"},
    {"pageup", "Page Up"},
    {"pagedown", "Page Down"},
    {"slash", "/"},
    {"backslash", "\\"},
}};

// The table comes first, then the numpad prefix, then a plain capital: "numpad7" gives "Num 7",
// "space" gives "Space". Digits and signs pass unchanged, and an empty word stays empty.
std::string word_label(std::string_view word) {
  std::string lower = bv_base::text::ascii_lower(word);
  for (const auto& [key, label] : kWords) {
    if (lower == key) return std::string(label);
  }
  constexpr std::string_view kNumpad = "numpad";
  if (lower.starts_with(kNumpad)) return "Num " + lower.substr(kNumpad.size());
  if (!lower.empty() && lower[0] >= 'a' && lower[0] <= 'z') lower[0] = static_cast<char>(lower[0] - 'a' + 'A');
  return lower;
}

// The options screen's rows: the action's function name and the row's label.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kRows{{
    {"moveforward", "Forward"},
    {"movebackward", "Backward"},
    {"moveleft", "Turn left"},
    {"moveright", "Turn right"},
    {"yaw", "Aim left/right"},
    {"pitch", "Aim up/down"},
    {"mousefire", "Fire"},
    {"sendspawncommand", "Respawn"},
    {"togglemessagehud", "Chat"},
    {"teammessagehud", "Team chat"},
    {"pagemessagehudup", "Chat page up"},
    {"pagemessagehuddown", "Chat page down"},
    {"votemenu", "Vote for a map"},
    {"voteyes", "Vote yes"},
    {"voteno", "Vote no"},
    {"escapefromgame", "Menu"},
}};

}  // namespace

// Rows come out in kRows order, not in binding order.
std::vector<bv_menu::backend::KeyBinding> key_bindings(const input::Input& maps) {
  std::vector<bv_menu::backend::KeyBinding> rows;
  // Runs parallel to rows: actions[i] belongs to rows[i], so neither may be reordered or shortened
  // while bindings are matched.
  std::vector<std::optional<bv_gameplay::client::binds::BindAction>> actions;
  for (const auto& [function, label] : kRows) {
    rows.push_back({std::string(label), {}});
    actions.push_back(bv_gameplay::client::binds::from_function(function));
  }
  for (const input::Binding& binding : maps.bindings("MoveMap")) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (actions[i] != binding.action) continue;
      std::string label = key_label(binding.text);
      auto& keys = rows[i].keys;
      // Different texts can share a label, as "return" and "Return" both give "Enter"; it is
      // listed once.
      if (std::find(keys.begin(), keys.end(), label) == keys.end()) keys.push_back(std::move(label));
      break;
    }
  }
  // Rows without a key are dropped only now, since erasing earlier would shift the indexes shared
  // with actions.
  std::erase_if(rows, [](const auto& row) { return row.keys.empty(); });
  return rows;
}

// Pieces "ctrl" and "a" give "Ctrl+A"; a text without pieces gives an empty label.
std::string key_label(std::string_view text) {
  std::string out;
  for (const std::string_view word : game::numbers::pieces(text)) {
    if (!out.empty()) out += '+';
    out += word_label(word);
  }
  return out;
}

}  // namespace bv_engine::menu
