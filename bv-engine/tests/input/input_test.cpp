#include "bv_engine/input/input.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

namespace {

using namespace bv_engine::input;
using A = BindAction;

InputEvent key(std::string name, bool pressed) {
  return {InputEvent::Kind::Button, Device::Keyboard, pressed, 0.0f, std::move(name)};
}
InputEvent wheel(float delta) { return {InputEvent::Kind::Axis, Device::Mouse, false, delta, "zaxis"}; }
Yield one(A action, double value) { return {{action, value}}; }

class Maps : public ::testing::Test {
 protected:
  void SetUp() override {
    input_.new_map(kGlobalMap);
    input_.new_map("MoveMap");
    input_.push_map("MoveMap");
  }
  void bind(std::string_view map, std::string_view text, A action, bool press_only = false) {
    ASSERT_TRUE(input_.bind(map, Device::Keyboard, text, {press_only, action, false, 1.0f}));
  }
  // The engine's keyboard path: the global map, then (chat aside) the stack.
  Yield press(std::string name, bool pressed = true) {
    Yield y = input_.dispatch(input_.dispatch_maps(true, false), key(name, pressed));
    if (y.empty()) y = input_.dispatch(input_.dispatch_maps(false, true), key(name, pressed));
    return y;
  }
  Input input_;
};

TEST_F(Maps, GlobalMapFirstAndReleaseFromWhatWasHeld) {
  bind(kGlobalMap, "f", A::ToggleHelp);
  bind("MoveMap", "f", A::Fire);
  EXPECT_EQ(press("f"), one(A::ToggleHelp, 1));
  bind(kGlobalMap, "f", A::Screenshot);  // replaced while held
  EXPECT_EQ(press("f", false), one(A::ToggleHelp, 0));
  EXPECT_EQ(input_.dispatch_maps(true, true), (std::vector<std::string>{"globalactionmap", "movemap"}));
}

TEST_F(Maps, ModifiersMustMatchExactly) {
  bind("MoveMap", "w", A::MoveForward);
  bind("MoveMap", "shift tab", A::ToggleCamera);
  bind("MoveMap", "lshift", A::MoveUp);
  EXPECT_EQ(press("lshift"), one(A::MoveUp, 1));  // a modifier key alone ignores its own bit
  EXPECT_TRUE(press("w").empty());                  // Shift is down
  EXPECT_EQ(press("tab"), one(A::ToggleCamera, 1));
  EXPECT_EQ(press("lshift", false), one(A::MoveUp, 0));
  EXPECT_EQ(press("w"), one(A::MoveForward, 1));
  EXPECT_TRUE(press("w").empty());  // a repeat of a held key
  EXPECT_TRUE(press("rshift").empty());  // holding W and pressing Shift does not release W
  EXPECT_EQ(input_.modifiers(), kShift);
  EXPECT_EQ(press("w", false), one(A::MoveForward, 0));
}

TEST_F(Maps, BindReplacesTheSameKeyAndRejectsBadTexts) {
  bind("MoveMap", "SPACE", A::Fire);
  bind("movemap", "space", A::MoveUp);
  bind("MoveMap", "ctrl space", A::Chat);
  const auto& list = input_.bindings("MoveMap");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].action, A::MoveUp);
  EXPECT_EQ(list[0].text, "space");
  EXPECT_EQ(list[1].modifiers, kControl);

  for (const char* bad : {"foo bar", "", "   "}) {
    const auto r = input_.bind("MoveMap", Device::Keyboard, bad, {});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), fmt::format("ActionMap::bind: bad action \"{}\"", bad));
  }
  EXPECT_EQ(input_.bindings("MoveMap").size(), 2u);
  EXPECT_TRUE(input_.bindings("nosuchmap").empty());
}

TEST_F(Maps, PressOnlyAndAxes) {
  bind("MoveMap", "escape", A::EscapeFromGame, true);
  EXPECT_EQ(press("esc"), one(A::EscapeFromGame, 0));
  EXPECT_TRUE(press("esc", false).empty());

  // The scaled movement enters with six significant digits.
  struct Case {
    float scale;
    bool invert;
    float delta;
    double value;
  };
  const Case cases[] = {
      {2.0f, true, 1.5f, -3},           {1.0f, false, 0.5f, 0.5},
      {0.1f, false, 1.0f, 0.1},         {1.0f, false, 1.0f / 3.0f, 0.333333},
      {3.0f, false, 1234567.0f, 3703700}, {1.0f, false, 1e-7f, 1e-7},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(input_.bind("MoveMap", Device::Mouse, "zaxis", {false, A::Yaw, c.invert, c.scale}));
    EXPECT_EQ(input_.dispatch(input_.dispatch_maps(true, true), wheel(c.delta)), one(A::Yaw, c.value)) << c.delta;
  }
  ASSERT_TRUE(input_.bind("MoveMap", Device::Mouse, "zaxis", {true, A::Yaw, false, 1.0f}));
  EXPECT_TRUE(input_.dispatch(input_.dispatch_maps(true, true), wheel(1.0f)).empty());
}

TEST_F(Maps, StackOperations) {
  Input in;
  in.push_map("MoveMap");  // before it exists: nothing
  EXPECT_TRUE(in.stack().empty());
  in.new_map("MoveMap");
  in.new_map("Other");
  in.push_map("MoveMap");
  in.push_map("Other");
  in.push_map("movemap");
  EXPECT_EQ(in.stack(), (std::vector<std::string>{"other", "movemap"}));
  EXPECT_EQ(in.dispatch_maps(false, true), (std::vector<std::string>{"movemap", "other"}));
  ASSERT_TRUE(in.bind("MoveMap", Device::Keyboard, "w", {}));
  in.new_map("MOVEMAP");  // empties it and takes it off the stack
  EXPECT_EQ(in.stack(), (std::vector<std::string>{"other"}));
  EXPECT_TRUE(in.bindings("MoveMap").empty());
  in.pop_map("other");
  EXPECT_TRUE(in.stack().empty());
  EXPECT_TRUE(in.has_map("Other"));
}

TEST_F(Maps, ReleaseAllYieldsHeldBindingsThatAreNotPressOnly) {
  bind("MoveMap", "w", A::MoveForward);
  bind("MoveMap", "escape", A::EscapeFromGame, true);
  bind("MoveMap", "lalt", A::Chat);
  press("w");
  press("escape");
  press("lalt");
  Yield all = input_.release_all();
  std::sort(all.begin(), all.end(), [](const Bound& a, const Bound& b) { return a.action < b.action; });
  EXPECT_EQ(all, (Yield{{A::MoveForward, 0}, {A::Chat, 0}}));
  EXPECT_EQ(input_.modifiers(), 0);
  EXPECT_TRUE(input_.release_all().empty());
}

TEST(KeyNames, ParseAndAliases) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::uint8_t, std::string>> parsed;
  };
  const Case cases[] = {
      {"Shift Tab", std::pair{kShift, std::string("tab")}},
      {"ctrl alt x", std::pair{std::uint8_t(kControl | kAlt), std::string("x")}},
      {"shift", std::pair{std::uint8_t(0), std::string("lshift")}},
      {"shift+tab", std::pair{std::uint8_t(0), std::string("shift+tab")}},
      {"RCONTROL\tPgDn", std::pair{kControl, std::string("pagedown")}},
      {"LMB", std::pair{std::uint8_t(0), std::string("button0")}},
      {"mouse1", std::pair{std::uint8_t(0), std::string("button1")}},
      {"mmb", std::pair{std::uint8_t(0), std::string("button2")}},
      {"enter", std::pair{std::uint8_t(0), std::string("return")}},
      {"x shift", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_action(c.text), c.parsed) << c.text;
}

TEST(KeyNames, PhysicalKeys) {
  const std::pair<SDL_Scancode, std::optional<std::string_view>> cases[] = {
      {SDL_SCANCODE_A, "a"},          {SDL_SCANCODE_0, "0"},         {SDL_SCANCODE_9, "9"},
      {SDL_SCANCODE_KP_0, "numpad0"}, {SDL_SCANCODE_KP_7, "numpad7"}, {SDL_SCANCODE_F12, "f12"},
      {SDL_SCANCODE_GRAVE, "tilde"},  {SDL_SCANCODE_RCTRL, "rcontrol"}, {SDL_SCANCODE_KP_ENTER, "numpadenter"},
      {SDL_SCANCODE_PRINTSCREEN, "print"}, {SDL_SCANCODE_NUMLOCKCLEAR, std::nullopt}, {SDL_SCANCODE_LGUI, std::nullopt},
      {SDL_SCANCODE_F13, std::nullopt}, {SDL_SCANCODE_NONUSBACKSLASH, std::nullopt}, {SDL_SCANCODE_SCROLLLOCK, std::nullopt},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(key_name(code), name) << code;
}

}  // namespace
