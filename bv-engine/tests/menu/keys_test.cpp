#include "bv_engine/menu/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace bv_engine::menu {
namespace {

TEST(KeyLabel, WordsAreMappedAndJoined) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"keyboard ctrl f", "Keyboard+Ctrl+F"},
      {"button0", "Mouse 1"},
      {"  shift\tPAGEUP ", "Shift+Page Up"},
      {"numpad5", "Num 5"},
      {"NumPadAdd", "Num add"},
      {"numpad", "Num "},
      {"BACKSLASH", "\\"},
      {"ESCAPE", "Escape"},
      {"2ND", "2nd"},
      {"alt return", "Alt+Enter"},
      {"zaxis", "Wheel"},
      {"", ""},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(key_label(text), label) << text;
}

}  // namespace
}  // namespace bv_engine::menu
