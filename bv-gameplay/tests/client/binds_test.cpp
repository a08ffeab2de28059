/*
 * Checks how key and mouse bindings are read from their RON file, written back, edited one at a
 * time, laid over the defaults and imported from an older script format. Two tables of default
 * bindings are the common yardstick: the shipped file must equal them, and the tests that change
 * bindings start from a copy and work out the expected result from the same tables. Comparisons
 * cover whole lists, so the order of bindings and maps counts as well as their content.
 * `BV_SOURCE_DIR` must be a string literal from the build, as it is joined to the asset paths.
 */
#include "bv_gameplay/client/binds.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace bv_gameplay::client::binds;

namespace bv_gameplay::client::binds {
// Readable failure output: bindings as the binds file writes them.
void PrintTo(const Binding& binding, std::ostream* os) {
  // `to_ron` belongs to `Binds`, so the binding is wrapped in a nameless map first. GoogleTest
  // finds `PrintTo` through the argument's namespace, which is why both overloads sit beside the
  // types and not in the anonymous namespace below.
  Binds one;
  one.maps = {BindMap{"", {binding}}};
  *os << one.to_ron();
}
void PrintTo(const BindMap& map, std::ostream* os) {
  Binds one;
  one.maps = {map};
  *os << one.to_ron();
}
}  // namespace bv_gameplay::client::binds

namespace {

using A = BindAction;
constexpr auto K = Device::Keyboard;
constexpr auto M = Device::Mouse;

// Leaves scale unset and invert false; tests that need either one write the `Binding` out in full.
Binding b(Device device, std::string key, BindAction action, When when = When::Always) {
  return Binding{device, std::move(key), action, when, std::nullopt, false};
}

// The default bindings, written out.
const std::vector<Binding> kDefaultMoveMap = {
    b(K, "escape", A::EscapeFromGame), b(K, "a", A::MoveLeft), b(K, "d", A::MoveRight),
    b(K, "w", A::MoveForward), b(K, "s", A::MoveBackward), b(M, "xaxis", A::Yaw),
    b(M, "yaxis", A::Pitch), b(K, "numpad4", A::MoveLeft), b(K, "numpad6", A::MoveRight),
    b(K, "numpad8", A::MoveForward), b(K, "numpad5", A::MoveBackward),
    b(K, "numpad2", A::MoveBackward), b(K, "left", A::MoveLeft), b(K, "right", A::MoveRight),
    b(K, "up", A::MoveForward), b(K, "down", A::MoveBackward), b(M, "button0", A::Fire),
    b(K, "z", A::ToggleFreeLook, When::Debug), b(K, "tab", A::ToggleFirstPerson, When::Debug),
    b(K, "alt c", A::ToggleCamera, When::Debug), b(K, "u", A::Chat), b(K, "y", A::TeamChat),
    b(K, "backslash", A::Chat), b(K, "slash", A::Chat), b(K, "return", A::Chat),
    b(K, "pageUp", A::PageMessagesUp), b(K, "pageDown", A::PageMessagesDown),
    b(K, "F3", A::StartDemoRecording), b(K, "F4", A::StopDemoRecording),
    b(K, "F8", A::DropCameraAtPlayer, When::Debug), b(K, "F7", A::DropPlayerAtCamera, When::Debug),
    b(K, "space", A::Spawn), b(K, "F10", A::VoteMenu), b(K, "F11", A::VoteNo),
    b(K, "F12", A::VoteYes),
};
// Order matters, because vectors are compared element by element. The two Quit entries have
// opposite conditions, so just one of them applies on a given platform.
const std::vector<Binding> kDefaultGlobalMap = {
    b(K, "ctrl p", A::Screenshot), b(K, "F9", A::CycleDebugRenderMode, When::Debug),
    b(K, "tilde", A::ToggleConsole), b(K, "alt enter", A::ToggleFullScreen),
    b(K, "F1", A::ToggleHelp), b(K, "ctrl F1", A::ToggleLogMode),
    b(K, "ctrl F2", A::ToggleScriptTrace), b(K, "ctrl F3", A::DoProfile, When::Debug),
    b(K, "ctrl F4", A::CycleRenderMode, When::Debug), b(K, "ctrl F5", A::CycleTank, When::Debug),
    b(K, "ctrl F6", A::TogglePlayerAi, When::DebugOrDemo), b(K, "alt q", A::Quit, When::Mac),
    b(K, "ctrl q", A::Quit, When::NotMac),
};

// Gives a fresh copy that a test may change. Tests refer to the maps by position, 0 for "MoveMap"
// and 1 for "GlobalActionMap", so keep this order.
Binds defaults() {
  Binds out;
  out.maps = {BindMap{"MoveMap", kDefaultMoveMap}, BindMap{"GlobalActionMap", kDefaultGlobalMap}};
  return out;
}

// Uses EXPECT because the ASSERT macros need a function that returns void. After a failure the
// caller goes on with empty `Binds`, and its own comparison then decides. The error text is
// evaluated only when the check fails.
Binds parse_ok(std::string_view text) {
  auto binds = Binds::parse(text);
  EXPECT_TRUE(binds) << binds.error();
  return binds ? *binds : Binds{};
}

}  // namespace

// A change to the shipped binds.ron needs the same change in the tables above. The second half
// writes the bindings as text and parses that again, so nothing may be lost on the way.
TEST(Binds, ShippedFileHoldsTheDefaultsAndWritesBackEqual) {
  auto shipped = Binds::load(BV_SOURCE_DIR "/assets/data/binds.ron");
  // An ASSERT, since the lines below dereference the result.
  ASSERT_TRUE(shipped) << shipped.error();
  EXPECT_EQ(*shipped, defaults());
  const std::string text = shipped->to_ron();
  EXPECT_EQ(parse_ok(text), *shipped);
}

// The case tried is a file that does not exist; the error only has to contain its name, whatever
// else it says.
TEST(Binds, LoadNamesThePathOfAFileThatDoesNotParse) {
  const auto missing = Binds::load(BV_SOURCE_DIR "/assets/data/no-such-binds.ron");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("no-such-binds.ron"), std::string::npos);
}

// Shows where the parser is lenient: record names may be left out, unknown fields are skipped, and
// an unknown action is kept as `Unknown` instead of failing the file. Unknown devices and
// conditions get no such treatment, as the next test shows.
TEST(Binds, ParseReadsTheFileForm) {
  struct Case {
    const char* name;
    const char* text;
    Binds want;
  };
  // Scales here are 0.5, which a float holds exactly, so comparing with == is sound. A bare number
  // is accepted as a scale only when the text enables `implicit_some`; otherwise it has to be
  // written `Some(0.5)`.
  const Case cases[] = {
      {"empty maps", "(maps: [])", Binds{}},
      {"record names", "Binds(maps: [BindMap(name: \"M\", binds: [Binding(device: Mouse, key: "
                       "\"xaxis\", action: Yaw)])])",
       Binds{{BindMap{"M", {b(M, "xaxis", A::Yaw)}}}}},
      {"unknown action reads as Unknown",
       "(maps: [(name: \"M\", binds: [(device: Keyboard, key: \"k\", action: Dance)])])",
       Binds{{BindMap{"M", {b(K, "k", A::Unknown)}}}}},
      {"unknown fields skipped, comments allowed",
       "// c\n(maps: [(colour: 3, name: \"M\", binds: [(device: Keyboard, key: \"k\", action: "
       "Fire, extra: [1, 2]) /* c */])], more: \"x\")",
       Binds{{BindMap{"M", {b(K, "k", A::Fire)}}}}},
      {"scale, invert and when",
       "(maps: [(name: \"M\", binds: [(device: Mouse, key: \"yaxis\", action: Pitch, when: "
       "NotMac, scale: Some(0.5), invert: true)])])",
       Binds{{BindMap{"M", {Binding{M, "yaxis", A::Pitch, When::NotMac, 0.5f, true}}}}}},
      {"bare scale after the implicit_some line",
       "#![enable(implicit_some)]\n(maps: [(name: \"M\", binds: [(device: Mouse, key: \"y\", "
       "action: Pitch, scale: 0.5)])])",
       Binds{{BindMap{"M", {Binding{M, "y", A::Pitch, When::Always, 0.5f, false}}}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ok(c.text), c.want) << c.name;
}

TEST(Binds, ParseRefusesTheWholeFileWithLineAndColumn) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"missing action", "(maps: [(name: \"M\", binds: [\n(device: Keyboard, key: \"k\")])])",
       "2:1: missing field `action`"},
      {"unknown device",
       "(maps: [(name: \"M\", binds: [(device: Joystick, key: \"k\", action: Fire)])])",
       "1:38: unknown name `Joystick` of a device"},
      {"unknown condition",
       "(maps: [(name: \"M\", binds: [(device: Mouse, key: \"k\", action: Fire, when: Never)])])",
       "unknown name `Never` of a condition"},
      {"bare scale without the line",
       "(maps: [(name: \"M\", binds: [(device: Mouse, key: \"k\", action: Fire, scale: 0.5)])])",
       "`Some(...)` or `None`"},
      {"missing maps", "()", "missing field `maps`"},
      {"missing binds", "(maps: [(name: \"M\")])", "missing field `binds`"},
      {"field twice", "(maps: [], maps: [])", "duplicate field `maps`"},
      {"wrong record name", "Settings(maps: [])", "expected a record `Binds`, found `Settings`"},
      {"action as a string",
       "(maps: [(name: \"M\", binds: [(device: Mouse, key: \"k\", action: \"Fire\")])])",
       "expected the name of an action, found a string"},
      {"not RON", "(maps: [", "1:"},
  };
  for (const auto& c : cases) {
    const auto got = Binds::parse(c.text);
    // Stops at the first case that parses, because the next line reads an error that would not be
    // there.
    ASSERT_FALSE(got) << c.name;
    EXPECT_NE(got.error().find(c.error), std::string::npos) << c.name << ": " << got.error();
  }
}

// Condition, scale and invert are written only when they differ from `Always`, unset and false.
// The first binding has none of them set and the second has all three, so both forms appear in the
// expected text.
TEST(Binds, ToRonWritesOnlyWhatIsSet) {
  EXPECT_EQ(Binds{}.to_ron(), "(\n    maps: [],\n)\n");
  Binds binds;
  binds.maps = {BindMap{"MoveMap",
                        {b(K, "w", A::MoveForward),
                         Binding{M, "yaxis", A::Pitch, When::Debug, 0.5f, true},
                         b(K, "q", A::Unknown)}}};
  EXPECT_EQ(binds.to_ron(),
            "(\n"
            "    maps: [\n"
            "        (\n"
            "            name: \"MoveMap\",\n"
            "            binds: [\n"
            "                (\n"
            "                    device: Keyboard,\n"
            "                    key: \"w\",\n"
            "                    action: MoveForward,\n"
            "                ),\n"
            "                (\n"
            "                    device: Mouse,\n"
            "                    key: \"yaxis\",\n"
            "                    action: Pitch,\n"
            "                    when: Debug,\n"
            "                    scale: Some(0.5),\n"
            "                    invert: true,\n"
            "                ),\n"
            "                (\n"
            "                    device: Keyboard,\n"
            "                    key: \"q\",\n"
            "                    action: Unknown,\n"
            "                ),\n"
            "            ],\n"
            "        ),\n"
            "    ],\n"
            ")\n");
  // The third binding shows that `Unknown` also survives being written and read again.
  EXPECT_EQ(parse_ok(binds.to_ron()), binds);
}

// A normal key has its ends trimmed, each run of white space turned into one space, and its ASCII
// letters in lower case. A key of nothing but white space becomes empty.
TEST(Binds, NormalKey) {
  struct Case {
    std::string key, want;
  };
  // A hex escape in a C++ literal runs on through every hex digit, so "\xA0q" works only because q
  // is not one; a key starting with a to f would need the literal split there.
  const Case cases[] = {
      {"ctrl q", "ctrl q"}, {"Ctrl  Q", "ctrl q"}, {" \tALT\nEnter ", "alt enter"},
      {"   ", ""},          {"", ""},
      {"ctrl\xC2\xA0q", "ctrl q"},  // U+00A0 is white space
      {"\xC3\x84", "\xC3\x84"},  // only ASCII letters fold
  };
  for (const auto& c : cases) EXPECT_EQ(normal_key(c.key), c.want) << c.key;
}

// Two bindings clash when the device is the same and the keys are equal in normal form. The three
// calls add two entries in all: "Ctrl  Q" on the keyboard takes the place of "ctrl q" on the
// keyboard, while the mouse binding stays.
TEST(Binds, BindReplacesTheSameKeyOfTheSameDevice) {
  Binds binds = defaults();
  binds.bind("MoveMap", b(M, "ctrl q", A::Fire));
  binds.bind("MoveMap", b(K, "ctrl q", A::Spawn));
  // The map is found without regard to case and keeps the spelling it already had.
  binds.bind("movemap", b(K, "Ctrl  Q", A::Quit));
  // Not to be used after the unbind of "NoSuchMap" below: that call adds a map, which may move the
  // vector's elements.
  const auto& map = binds.maps[0];
  EXPECT_EQ(map.name, "MoveMap");
  ASSERT_EQ(map.binds.size(), kDefaultMoveMap.size() + 2);
  EXPECT_EQ(map.binds[map.binds.size() - 2], b(M, "ctrl q", A::Fire));  // other device kept
  EXPECT_EQ(map.binds.back(), b(K, "Ctrl  Q", A::Quit));                 // key kept as written

  // "escape" was the first default, so once it is removed the "a" binding leads the list.
  binds.unbind("MoveMap", K, "ESCAPE");
  EXPECT_EQ(binds.maps[0].binds.front(), b(K, "a", A::MoveLeft));
  // Unbinding in an unknown map still creates that map, empty.
  binds.unbind("NoSuchMap", K, "x");
  ASSERT_EQ(binds.maps.size(), 3u);
  EXPECT_EQ(binds.maps[2], (BindMap{"NoSuchMap", {}}));
}

// Maps are matched by name ignoring case, and the player's spelling of the name wins. An empty
// player map takes nothing away, so "GLOBALACTIONMAP" keeps the full default list.
TEST(Binds, OverlayLaysThePlayersMapsOverTheDefaults) {
  Binds binds = defaults();
  Binds player;
  player.maps = {BindMap{"movemap", {b(K, "q", A::MoveForward), b(K, "W", A::Fire)}},
                 BindMap{"ExtraMap", {b(K, "x", A::Chat)}},
                 BindMap{"GLOBALACTIONMAP", {}}};
  binds.overlay(player);

  // The player's bindings come first, followed by the surviving defaults in their old order.
  // Dropped here are "w", "numpad8" and "up" for MoveForward and "button0" for Fire.
  std::vector<Binding> want = {b(K, "q", A::MoveForward), b(K, "W", A::Fire)};
  for (const auto& d : kDefaultMoveMap) {
    // Every default of MoveForward or Fire goes, and the default on the player's key "w".
    if (d.action != A::MoveForward && d.action != A::Fire && d.key != "w") want.push_back(d);
  }
  // Maps known to the defaults keep their places and new ones follow, so "ExtraMap" ends up third
  // although the player listed it second.
  ASSERT_EQ(binds.maps.size(), 3u);
  EXPECT_EQ(binds.maps[0], (BindMap{"movemap", want}));
  EXPECT_EQ(binds.maps[1], (BindMap{"GLOBALACTIONMAP", kDefaultGlobalMap}));
  EXPECT_EQ(binds.maps[2], (BindMap{"ExtraMap", {b(K, "x", A::Chat)}}));
}

// Case and surrounding blanks are ignored, but a trailing number counts only where that function
// has such a variant: 3 is accepted for moveforward and 4 for movebackward, while "moveleft4",
// "bvquit3" and "yaw2" give nothing. Stripping digits in general would break these cases.
// "Unknown" is an action in the binds file, yet no function name gives it.
TEST(Binds, FromFunctionFoldsNumberedVariants) {
  struct Case {
    std::string name;
    std::optional<BindAction> want;
  };
  const Case cases[] = {
      {"moveleft", A::MoveLeft},        {"MoveForward3", A::MoveForward},
      {"moveforward5", std::nullopt},   {"moveforward23", std::nullopt},
      {"movebackward4", A::MoveBackward}, {"moveleft4", std::nullopt},
      {"ToggleMessageHud2", A::Chat},   {"  bvquit ", A::Quit},
      {"bvQuit2", A::Quit},             {"bvquit3", std::nullopt},
      {"CLIENTTOGGLEPLAYERAI", A::TogglePlayerAi}, {"mouseFire", A::Fire},
      {"", std::nullopt},               {"Unknown", std::nullopt},
      {"yaw2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(from_function(c.name), c.want) << c.name;
}

// Each line is either applied or handed back, except comments and blank lines, which are dropped
// silently. Binding to an empty function, as for "escape", removes the key's binding.
TEST(BindsImport, LegacyScriptGivesBindingsAndTheLinesNotImported) {
  // Line endings are mixed on purpose of the case: both "\r\n" and "\n" must end a line, and no
  // "\r" may remain in the lines handed back. Backslashes are doubled for C++, so the script
  // itself holds q\"x and toggleHelp\Gui.
  const std::string script =
      "// key configuration\r\n"
      "if (isObject(moveMap)) moveMap.delete();\r\n"
      "new ActionMap(moveMap);\r\n"
      "$pref::Input::MouseSensitivity = \"0.75\";\r\n"
      "\r\n"
      "moveMap.bind(keyboard, \"a\", moveleft);\n"
      "moveMap.bind(keyboard0, \"q\", moveforward3);\n"
      "MOVEMAP.BIND(mouse0, \"xaxis\", S, 0.5, yaw);\n"
      "moveMap.bind(mouse0, \"yaxis\", I, pitch);\n"
      "moveMap.bind(mouse0, \"zaxis\", dxs, 0.1, 0.8, yaw);\n"
      "moveMap.bind(mouse0, \"button1\", S, mouseFire);\n"
      "moveMap.bind(keyboard, \"escape\", \"\");\n"
      "GlobalActionMap.bindCmd(keyboard, \"ctrl q\", \"bvQuit2();\", \"\");\n"
      "GlobalActionMap.bindcmd(keyboard, \"F5\", \" toggleConsole(1) ;; \", \"\");\n"
      "GlobalActionMap.bindcmd(keyboard, \"F6\", \"\", \"\");\n"
      "moveMap.bind(joystick0, \"button0\", mouseFire);\n"
      "moveMap.bind(keyboard, \"5\", moveforward5);\n"
      "moveMap.bind(keyboard, \"b\");\n"
      "moveMap.unbind(keyboard, \"b\");\n"
      "moveMap.bind(keyboard, \"c\", toggleCamera;\n"
      "moveMap.bind)keyboard, \"c\", (toggleCamera;\n"
      "  myMap.bind(keyboard, \"q\\\"x\", \"toggleHelp\\Gui\")  \n"
      "myMap.bind(keyboard, \"comma,key\", voteYes);\n"
      "myMap.bind(keyboard, \"x,y\", voteNo);\n"
      "myMap.bind(keyboard, \"comma,key\", voteYes,);\n"  // a trailing comma: empty function
      "myMap.bind(keyboard, a\\b, \"voteMenu\\)\n"  // a backslash ending the text ends it
      "moveMap.bind(keyboard, \"g\", voteNo)\n";
  // Starting from the defaults makes visible which bindings the script replaces and which it
  // leaves.
  Binds binds = defaults();
  const auto not_imported = binds.import_config_cs(script);

  // The lines come back in script order. Refused are statements that bind nothing, a `bindcmd`
  // with an empty command, a device other than keyboard and mouse, a function without an action, a
  // `bind` with too few arguments and calls with misplaced brackets.
  EXPECT_EQ(not_imported, (std::vector<std::string>{
                              "if (isObject(moveMap)) moveMap.delete();",
                              "new ActionMap(moveMap);",
                              "$pref::Input::MouseSensitivity = \"0.75\";",
                              "GlobalActionMap.bindcmd(keyboard, \"F6\", \"\", \"\");",
                              "moveMap.bind(joystick0, \"button0\", mouseFire);",
                              "moveMap.bind(keyboard, \"5\", moveforward5);",
                              "moveMap.bind(keyboard, \"b\");",
                              "moveMap.unbind(keyboard, \"b\");",
                              "moveMap.bind(keyboard, \"c\", toggleCamera;",
                              "moveMap.bind)keyboard, \"c\", (toggleCamera;",
                          }));

  // Rebound keys leave their place for the end of the map; "escape" was unbound.
  std::vector<Binding> move;
  for (const auto& d : kDefaultMoveMap) {
    if (d.key != "a" && d.key != "escape" && d.key != "xaxis" && d.key != "yaxis") {
      move.push_back(d);
    }
  }
  move.push_back(b(K, "a", A::MoveLeft));
  move.push_back(b(K, "q", A::MoveForward));
  // The flags before the function decide what is taken from the line: "S" with 0.5 gives the
  // scale, "I" inverts and leaves the scale unset, and "dxs" has two values of which the last,
  // 0.8, is the scale.
  move.push_back(Binding{M, "xaxis", A::Yaw, When::Always, 0.5f, false});
  move.push_back(Binding{M, "yaxis", A::Pitch, When::Always, std::nullopt, true});
  move.push_back(Binding{M, "zaxis", A::Yaw, When::Always, 0.8f, false});  // dead zone skipped
  move.push_back(b(M, "button1", A::Fire));                                // "S" without a value
  move.push_back(b(K, "g", A::VoteNo));

  // Only "ctrl q" is replaced, and its new binding has the condition `Always` where the default
  // had `NotMac`; "alt q" stays. For "F5" the command is cut down to its function name, without
  // the argument, semicolons and blanks.
  std::vector<Binding> global = kDefaultGlobalMap;
  std::erase_if(global, [](const Binding& d) { return d.key == "ctrl q"; });
  global.push_back(b(K, "ctrl q", A::Quit));
  global.push_back(b(K, "F5", A::ToggleConsole));

  // "MOVEMAP" in the script adds to the existing "MoveMap", so the only new map is "myMap".
  ASSERT_EQ(binds.maps.size(), 3u);
  EXPECT_EQ(binds.maps[0], (BindMap{"MoveMap", move}));
  EXPECT_EQ(binds.maps[1], (BindMap{"GlobalActionMap", global}));
  // "comma,key" is missing because the later line with an empty function unbinds it again. "x,y"
  // shows that a comma inside quotes does not split the arguments.
  EXPECT_EQ(binds.maps[2],
            (BindMap{"myMap", {b(K, "q\"x", A::ToggleHelp), b(K, "x,y", A::VoteNo),
                               b(K, "a\\b", A::VoteMenu)}}));
}
