/*
 * Checks how key, button and wheel events turn into game actions through named maps of bindings. A
 * binding text is parsed into modifiers and a key name, the name becomes a device code, and an
 * event with that code and the modifiers now held is looked up in the global map and the stack of
 * pushed maps. The result is a list of actions with values, 1 for a press and 0 for a release. The
 * input object remembers which keys are down and which binding each press started, so order
 * matters: a release answers its own press, whatever was bound since.
 */
#include "bv_engine/input/input.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

namespace {

using namespace bv_engine::input;
using A = BindAction;

// A key event as the window gives it: the code of a named key.
KeyCode code_of(Device device, std::string_view name) {
  // `key_code` takes only canonical names, so aliases and capitals are resolved first. An unknown
  // name fails the test here and goes on with code 0.
  const auto code = key_code(device, canonical_key(name));
  EXPECT_TRUE(code) << name;
  return code.value_or(0);
}
InputEvent key(std::string name, bool pressed) {
  return {InputEvent::Kind::Button, Device::Keyboard, pressed, 0.0f, code_of(Device::Keyboard, name)};
}
// A wheel event is a movement, not a press: its amount is in `delta` and it has no release.
InputEvent wheel(float delta) { return {InputEvent::Kind::Axis, Device::Mouse, false, delta, kWheel}; }
Yield one(A action, double value) { return {{action, value}}; }

// The global map is created but not pushed, because dispatch reaches it by its own flag and not
// through the stack.
class Maps : public ::testing::Test {
 protected:
  void SetUp() override {
    input_.new_map(kGlobalMap);
    input_.new_map("MoveMap");
    input_.push_map("MoveMap");
  }
  // The braces hold press-only, the action, inversion and scale, in that order.
  void bind(std::string_view map, std::string_view text, A action, bool press_only = false) {
    ASSERT_TRUE(input_.bind(map, Device::Keyboard, text, {press_only, action, false, 1.0f}));
  }
  // The engine's keyboard path: the global map, then (chat aside) the stack.
  Yield press(std::string name, bool pressed = true) {
    // The stack is asked only when the global map yields nothing. The same event is then
    // dispatched twice, and the second pass must not take the key for a repeat just because the
    // first has already seen it.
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
  // The release follows the binding that took the press. Neither the new Screenshot binding nor
  // Fire in the lower map gets a release without a press.
  EXPECT_EQ(press("f", false), one(A::ToggleHelp, 0));
  // Map names are kept in lower case, and the global map comes before the stack.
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
  // Shift is down by now, so a fresh lookup of W would find nothing. The release still arrives
  // because it comes from the held binding.
  EXPECT_EQ(press("w", false), one(A::MoveForward, 0));
}

TEST_F(Maps, ModifierPairsShareOneBit) {
  press("lshift");
  press("rshift");
  // Left Shift is still down here, but both sides share the bit, so letting go of either one
  // clears it.
  press("rshift", false);
  EXPECT_EQ(input_.modifiers(), 0);
  press("lcontrol");
  press("ralt");
  EXPECT_EQ(input_.modifiers(), kControl | kAlt);
}

// The maps' compiled lookup from (device, code, modifiers): each row binds, then runs events and
// says what each yields.
TEST_F(Maps, CompiledLookupFollowsEveryChangeOfTheBindings) {
  // One step of a case. `pressed` and `value` matter only to events, and NewMap uses nothing but
  // the name.
  struct Step {
    enum class Op { Bind, Event, NewMap } op;
    Device device;
    const char* name;  // a binding text, or the key of an event
    bool pressed;
    std::optional<A> action;  // to bind; yielded by an event (none: nothing)
    double value;
  };
  using Op = Step::Op;
  constexpr Device K = Device::Keyboard, M = Device::Mouse;
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Each row runs in order, and later steps rely on the keys left down by earlier ones. In the
  // first, W yields MoveForward alone and Chat while Control is down. In the rebind row "Q"
  // replaces "q", as both name one key. In the row for a held key, the second press of E is a
  // repeat and yields nothing, the release gives MoveUp 0, another release nothing, and only the
  // next press reaches MoveDown.
  const Case cases[] = {
      {"device, code and modifiers pick the binding",
       {{Op::Bind, K, "w", false, A::MoveForward, 0},
        {Op::Bind, K, "ctrl w", false, A::Chat, 0},
        {Op::Bind, M, "button0", false, A::Fire, 0},
        {Op::Event, K, "w", true, A::MoveForward, 1},
        {Op::Event, K, "w", false, A::MoveForward, 0},
        {Op::Event, M, "button0", true, A::Fire, 1},
        {Op::Event, K, "lcontrol", true, std::nullopt, 0},
        {Op::Event, K, "w", true, A::Chat, 1},
        {Op::Event, K, "w", false, A::Chat, 0},
        {Op::Event, K, "lcontrol", false, std::nullopt, 0},
        {Op::Event, K, "w", true, A::MoveForward, 1}}},
      {"a modifier held and released: the plain binding stops and comes back",
       {{Op::Bind, K, "space", false, A::Spawn, 0},
        {Op::Event, K, "ralt", true, std::nullopt, 0},
        {Op::Event, K, "space", true, std::nullopt, 0},
        {Op::Event, K, "space", false, std::nullopt, 0},
        {Op::Event, K, "ralt", false, std::nullopt, 0},
        {Op::Event, K, "space", true, A::Spawn, 1}}},
      {"a rebind compiles the map again",
       {{Op::Bind, K, "q", false, A::MoveLeft, 0},
        {Op::Event, K, "q", true, A::MoveLeft, 1},
        {Op::Event, K, "q", false, A::MoveLeft, 0},
        {Op::Bind, K, "Q", false, A::MoveRight, 0},
        {Op::Event, K, "q", true, A::MoveRight, 1},
        {Op::Event, K, "q", false, A::MoveRight, 0},
        {Op::NewMap, K, "MoveMap", false, std::nullopt, 0},
        {Op::Event, K, "q", true, std::nullopt, 0}}},
      {"a key held across a rebind releases its own action once",
       {{Op::Bind, K, "e", false, A::MoveUp, 0},
        {Op::Event, K, "e", true, A::MoveUp, 1},
        {Op::Bind, K, "e", false, A::MoveDown, 0},
        {Op::Event, K, "e", true, std::nullopt, 0},
        {Op::Event, K, "e", false, A::MoveUp, 0},
        {Op::Event, K, "e", false, std::nullopt, 0},
        {Op::Event, K, "e", true, A::MoveDown, 1}}},
      {"a key held while its map empties still releases",
       {{Op::Bind, K, "r", false, A::MoveBackward, 0},
        {Op::Event, K, "r", true, A::MoveBackward, 1},
        {Op::NewMap, K, "MoveMap", false, std::nullopt, 0},
        {Op::Event, K, "r", false, A::MoveBackward, 0}}},
      {"the mouse's button 1 is not the keyboard's 1, nor its button 0",
       {{Op::Bind, M, "rmb", false, A::ToggleCamera, 0},
        {Op::Event, K, "1", true, std::nullopt, 0},
        {Op::Event, M, "button0", true, std::nullopt, 0},
        {Op::Event, M, "button1", true, A::ToggleCamera, 1}}},
  };
  for (const Case& c : cases) {
    // A new object for each case, so no held key or binding carries over.
    Input in;
    in.new_map(kGlobalMap);
    in.new_map("MoveMap");
    in.push_map("MoveMap");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      switch (s.op) {
        case Op::Bind:
          ASSERT_TRUE(in.bind("MoveMap", s.device, s.name, {false, *s.action, false, 1.0f})) << c.what;
          break;
        case Op::NewMap:
          in.new_map(s.name);
          // `new_map` also takes the map off the stack. Without this push the events after it
          // would find nothing just because the map is not asked, and the row would not test the
          // emptied bindings.
          in.push_map(s.name);
          break;
        case Op::Event: {
          const InputEvent e{InputEvent::Kind::Button, s.device, s.pressed, 0.0f, code_of(s.device, s.name)};
          // A step without an action expects an empty list, not an action with value 0.
          const Yield expected = s.action ? one(*s.action, s.value) : Yield{};
          EXPECT_EQ(in.dispatch(true, true, e), expected) << c.what << ", step " << i;
          break;
        }
      }
    }
  }
}

TEST_F(Maps, KeysDownAreKeptWhetherBoundOrNot) {
  bind("MoveMap", "w", A::MoveForward);
  const KeyCode w = code_of(Device::Keyboard, "w"), x = code_of(Device::Keyboard, "x");
  press("w");
  press("x");
  EXPECT_TRUE(input_.down(Device::Keyboard, w));
  EXPECT_TRUE(input_.down(Device::Keyboard, x));
  // Codes are kept per device, so the same number on the mouse is another key.
  EXPECT_FALSE(input_.down(Device::Mouse, x));
  press("x", false);
  EXPECT_FALSE(input_.down(Device::Keyboard, x));
  (void)input_.release_all();
  // Releasing everything also forgets the keys that are down, though no release event came for W.
  EXPECT_FALSE(input_.down(Device::Keyboard, w));
}

TEST_F(Maps, BindReplacesTheSameKeyAndRejectsBadTexts) {
  bind("MoveMap", "SPACE", A::Fire);
  // Neither the map's name nor the key's depends on case, so this replaces the first binding in
  // its place. "ctrl space" has other modifiers and becomes a second entry.
  bind("movemap", "space", A::MoveUp);
  bind("MoveMap", "ctrl space", A::Chat);
  const auto& list = input_.bindings("MoveMap");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].action, A::MoveUp);
  EXPECT_EQ(list[0].text, "space");
  EXPECT_EQ(list[1].modifiers, kControl);

  // The error quotes the text as it was given, spaces included, and a refused text leaves the list
  // at its two entries.
  for (const char* bad : {"foo bar", "", "   "}) {
    const auto r = input_.bind("MoveMap", Device::Keyboard, bad, {});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), fmt::format("ActionMap::bind: bad action \"{}\"", bad));
  }
  EXPECT_EQ(input_.bindings("MoveMap").size(), 2u);
  // Asking for an unknown map gives an empty list, not an error.
  EXPECT_TRUE(input_.bindings("nosuchmap").empty());
}

TEST_F(Maps, PressOnlyAndAxes) {
  bind("MoveMap", "escape", A::EscapeFromGame, true);
  // A press-only binding yields its action once, on the press and with value 0, and its release is
  // silent.
  EXPECT_EQ(press("esc"), one(A::EscapeFromGame, 0));
  EXPECT_TRUE(press("esc", false).empty());

  // The scaled movement enters with six significant digits.
  struct Case {
    float scale;
    bool invert;
    float delta;
    double value;
  };
  // The value is delta x scale, negated when inverted: 1.5 x 2 gives -3. Six significant digits
  // turn 3 x 1234567 = 3703701 into 3703700. They also make 0.1f exactly 0.1 as a double, and they
  // keep 1e-7, which six decimal places would lose.
  const Case cases[] = {
      {2.0f, true, 1.5f, -3},           {1.0f, false, 0.5f, 0.5},
      {0.1f, false, 1.0f, 0.1},         {1.0f, false, 1.0f / 3.0f, 0.333333},
      {3.0f, false, 1234567.0f, 3703700}, {1.0f, false, 1e-7f, 1e-7},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(input_.bind("MoveMap", Device::Mouse, "zaxis", {false, A::Yaw, c.invert, c.scale}));
    EXPECT_EQ(input_.dispatch(input_.dispatch_maps(true, true), wheel(c.delta)), one(A::Yaw, c.value)) << c.delta;
  }
  // An axis has no press, so a press-only binding on it yields nothing.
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
  // Pushing a map that is already on the stack moves it to the top instead of adding it twice.
  // Dispatch asks from the top down, so its order is the stack reversed.
  in.push_map("movemap");
  EXPECT_EQ(in.stack(), (std::vector<std::string>{"other", "movemap"}));
  EXPECT_EQ(in.dispatch_maps(false, true), (std::vector<std::string>{"movemap", "other"}));
  ASSERT_TRUE(in.bind("MoveMap", Device::Keyboard, "w", {}));
  in.new_map("MOVEMAP");  // empties it and takes it off the stack
  EXPECT_EQ(in.stack(), (std::vector<std::string>{"other"}));
  EXPECT_TRUE(in.bindings("MoveMap").empty());
  in.pop_map("other");
  EXPECT_TRUE(in.stack().empty());
  // Popping takes a map off the stack but does not delete it.
  EXPECT_TRUE(in.has_map("Other"));
}

TEST_F(Maps, ReleaseAllYieldsHeldBindingsThatAreNotPressOnly) {
  bind("MoveMap", "w", A::MoveForward);
  bind("MoveMap", "escape", A::EscapeFromGame, true);
  bind("MoveMap", "lalt", A::Chat);
  press("w");
  // Escape has already given its whole effect on the press, so it is missing from the releases
  // below.
  press("escape");
  press("lalt");
  Yield all = input_.release_all();
  // Sorted so that the check does not depend on the order in which held keys are released.
  std::sort(all.begin(), all.end(), [](const Bound& a, const Bound& b) { return a.action < b.action; });
  EXPECT_EQ(all, (Yield{{A::MoveForward, 0}, {A::Chat, 0}}));
  EXPECT_EQ(input_.modifiers(), 0);
  // The first call has emptied the held keys, so no action is released twice.
  EXPECT_TRUE(input_.release_all().empty());
}

TEST(KeyNames, ParseAndAliases) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::uint8_t, std::string>> parsed;
  };
  // Words before the last must be modifiers and the last is the key, so "x shift" is refused. A
  // modifier alone is a key, by default the left one, and sets no bit. Spaces and tabs separate
  // words but a plus sign does not, so "shift+tab" is one name. Left and right names give the same
  // bit.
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

// Binding texts become codes once, when bound; a name no event carries is kept and shown but
// never fires.
TEST(KeyNames, CodesOfNames) {
  struct Case {
    Device device;
    const char* name;
    std::optional<KeyCode> code;
  };
  // Names belong to their device, so "a" has no code on the mouse. Button numbers run from 0 to
  // 255 without sign or leading zero, which leaves one spelling for each code.
  const Case cases[] = {
      {Device::Keyboard, "a", KeyCode{SDL_SCANCODE_A}},
      {Device::Keyboard, "numpad8", KeyCode{SDL_SCANCODE_KP_8}},
      {Device::Keyboard, "f12", KeyCode{SDL_SCANCODE_F12}},
      {Device::Keyboard, "tilde", KeyCode{SDL_SCANCODE_GRAVE}},
      {Device::Keyboard, "F1", std::nullopt},  // names are canonical (lower-case) here
      {Device::Keyboard, "button0", std::nullopt},
      {Device::Keyboard, "xaxis", std::nullopt},
      {Device::Keyboard, "shift+tab", std::nullopt},
      {Device::Mouse, "button0", KeyCode{0}},
      {Device::Mouse, "button2", KeyCode{2}},
      {Device::Mouse, "button255", KeyCode{255}},
      {Device::Mouse, "button256", std::nullopt},
      {Device::Mouse, "button01", std::nullopt},
      {Device::Mouse, "button+1", std::nullopt},
      {Device::Mouse, "button", std::nullopt},
      {Device::Mouse, "xaxis", kMouseX},
      {Device::Mouse, "yaxis", kMouseY},
      {Device::Mouse, "zaxis", kWheel},
      {Device::Mouse, "a", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_code(c.device, c.name), c.code) << c.name;
    if (c.code) {
      // Every code found must also lead back to the same name.
      EXPECT_EQ(code_name(c.device, *c.code), c.name);
    }
  }

  // No map was made here: the bind itself creates "MoveMap". The name has no code, yet the bind
  // succeeds and the binding keeps its text.
  Input in;
  ASSERT_TRUE(in.bind("MoveMap", Device::Keyboard, "shift+tab", {false, A::Chat, false, 1.0f}));
  ASSERT_EQ(in.bindings("MoveMap").size(), 1u);
  EXPECT_EQ(in.bindings("MoveMap")[0].text, "shift+tab");
  EXPECT_FALSE(in.bindings("MoveMap")[0].code);
}

TEST(KeyNames, PhysicalKeys) {
  // Names go by the place of the key, not by the letter a layout puts there. Keys with no name
  // yield nothing, so they cannot be bound by name.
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
