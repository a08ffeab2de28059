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

using bv_gameplay::client::binds::BindAction;
using bv_gameplay::client::binds::Device;

// The movement map's bindings become the options screen's rows in the table's order, each key
// once in binding order; rows without a key and actions the screen does not list are left out.
TEST(KeyBindings, RowsFollowTheTableAndTheBindingOrder) {
  input::Input maps;
  const auto bind = [&](std::string_view map, Device device, std::string_view text, BindAction action) {
    ASSERT_TRUE(maps.bind(map, device, text, input::Action{false, action}));
  };
  bind("movemap", Device::Keyboard, "escape", BindAction::EscapeFromGame);
  bind("movemap", Device::Keyboard, "w", BindAction::MoveForward);
  bind("movemap", Device::Keyboard, "up", BindAction::MoveForward);
  bind("movemap", Device::Mouse, "xaxis", BindAction::Yaw);
  bind("movemap", Device::Mouse, "button0", BindAction::Fire);
  bind("movemap", Device::Keyboard, "ctrl f", BindAction::ToggleFreeLook);
  bind("movemap", Device::Keyboard, "numpad5", BindAction::VoteYes);
  // Another map's bindings are not the movement keys.
  bind("othermap", Device::Keyboard, "s", BindAction::MoveBackward);

  const std::vector<bv_menu::backend::KeyBinding> want = {
      {"Forward", {"W", "Up"}}, {"Aim left/right", {"Mouse X"}}, {"Fire", {"Mouse 1"}},
      {"Vote yes", {"Num 5"}},  {"Menu", {"Escape"}},
  };
  EXPECT_EQ(key_bindings(maps), want);

  // The same key under two modifiers is two labels; no movement map gives no rows.
  bind("MoveMap", Device::Keyboard, "shift w", BindAction::MoveForward);
  EXPECT_EQ(key_bindings(maps)[0].keys, (std::vector<std::string>{"W", "Up", "Shift+W"}));
  EXPECT_TRUE(key_bindings(input::Input{}).empty());
}

}  // namespace
}  // namespace bv_engine::menu
