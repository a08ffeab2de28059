#include "bv_engine/menu/keys.hpp"

#include <array>
#include <utility>

#include <bv_base/text.hpp>

#include "game/numbers.hpp"

namespace bv_engine::menu {

namespace {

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

std::string word_label(std::string_view word) {
  std::string lower = bv_base::text::ascii_lower(word);
  for (const auto& [key, label] : kWords) {
    if (lower == key) return std::string(label);
  }
  constexpr std::string_view kNumpad = "numpad";
  if (lower.starts_with(kNumpad)) return "Num " + lower.substr(kNumpad.size());
  if (lower[0] >= 'a' && lower[0] <= 'z') lower[0] = static_cast<char>(lower[0] - 'a' + 'A');
  return lower;
}

}  // namespace

std::string key_label(std::string_view text) {
  std::string out;
  for (const std::string_view word : game::numbers::pieces(text)) {
    if (!out.empty()) out += '+';
    out += word_label(word);
  }
  return out;
}

}  // namespace bv_engine::menu
