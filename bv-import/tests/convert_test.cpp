/*
 * Exercises the conversion of mission scripts at three depths: mission_text turns raw bytes into
 * text plus warnings, convert_mission_text turns script text into a mission model, and
 * mission_file goes from path and bytes to RON text. The tests mostly run tables of inputs against
 * exact expected text, so a change in wording of a warning or error fails them. The long script is
 * converted, parsed back from RON and compared with the direct conversion, which ties the three
 * depths together. A resolver callback is passed into each conversion and can replace field
 * values.
 */
#include "bv_import/convert.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_assets/data/mission.hpp"

namespace bv_import::convert {
namespace {

namespace bm = bv_assets::data::mission;

// Each char converts modulo 256, so '\xE9' becomes the byte 0xE9 even where char is signed. A
// plain literal ends at its first NUL when it becomes a string_view; input with NULs has to come
// in as a std::string built with a length.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// ASCII text as UTF-16 code units, with an optional mark.
std::vector<std::uint8_t> utf16(std::string_view ascii, bool little, bool mark) {
  std::vector<std::uint8_t> out;
  // The mark is U+FEFF in the chosen byte order: FF FE for little-endian, FE FF for big-endian.
  if (mark) out = little ? std::vector<std::uint8_t>{0xFF, 0xFE} : std::vector<std::uint8_t>{0xFE, 0xFF};
  for (const char c : ascii) {
    const auto b = static_cast<std::uint8_t>(c);
    if (little) {
      // The high byte is a constant 0, which is right only for characters below U+0100. 'A' gives
      // 41 00 here and 00 41 in the other branch.
      out.push_back(b), out.push_back(0);
    } else {
      out.push_back(0), out.push_back(b);
    }
  }
  return out;
}

// Offers no replacement for any value, for tests whose results do not depend on file references.
const Resolver kKeep = [](std::string_view, std::string_view) { return std::optional<std::string>(); };

constexpr std::string_view kScript =
    "new SimGroup(MissionGroup) { new Sky(Sky) { visibleDistance = 500; }; };\n";

TEST(ConvertText, EncodingTable) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string text;
    std::vector<std::string> warnings;
  };
  const std::string le = "decoded from UTF-16 (little-endian)";
  const std::string be = "decoded from UTF-16 (big-endian)";
  const std::string s(kScript);
  // The literal after the UTF-8 mark is split because "\xBFcaf" would read c, a and f as further
  // hex digits. In the NUL row the length 5 keeps the bytes after the first NUL. In the surrogates
  // row D83D DE00 joins to U+1F600, the lone D800 before 'A' becomes U+FFFD, and the odd last byte
  // 42 is dropped.
  const Case cases[] = {
      {"latin-1", bytes_of("caf\xE9"), "caf\u00e9", {}},
      {"utf-8 without mark reads as latin-1", bytes_of("caf\xC3\xA9"), "caf\u00c3\u00a9", {}},
      {"utf-8 mark", bytes_of("\xEF\xBB\xBF" "caf\xC3\xA9 \xFF"), "caf\u00e9 \ufffd", {}},
      {"utf-16le mark", utf16(s, true, true), s, {le}},
      {"utf-16be mark", utf16(s, false, true), s, {be}},
      {"utf-16le by zero bytes", utf16(s, true, false), s, {le}},
      {"utf-16be by zero bytes", utf16(s, false, false), s, {be}},
      {"short utf-16 without mark is latin-1", utf16("A();", true, false), "A();", {"4 NUL bytes removed"}},
      {"nuls removed", bytes_of(std::string("a\0b\0\0", 5)), "ab", {"3 NUL bytes removed"}},
      {"surrogates", {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, 0x41, 0x00, 0x42}, "\U0001F600\ufffdA", {le}},
  };
  for (const auto& c : cases) {
    const Text t = mission_text(c.bytes);
    EXPECT_EQ(t.text, c.text) << c.name;
    EXPECT_EQ(t.warnings, c.warnings) << c.name;
  }
}

// A mission as the original editor wrote them, with a datablock, nested groups, typed and
// untyped objects, file references and a conditional block.
constexpr std::string_view kMission = R"(//--- OBJECT WRITE BEGIN ---
datablock AudioDescription(LoopDesc) { volume = 0.8; isLooping = 1; type = $SimAudioType; };
datablock TankData(Light : Base) { maxSpeed = 10.5; shapeFile = "tank01.dts"; newKnob = -0.25; };
new SimGroup(MissionGroup) {
   musicTrack = "Track1";
   new ScriptObject(MissionInfo) { name = "Two Towers"; desc0 = "Capture" SPC "the" SPC "flag"; };
   new MissionArea(MissionArea) { area = "-512 -512 1024 1024"; flightCeiling = 300; locked = true; };
   new Sky(Sky) { position = "0 0 0"; materialList = "sky_day.dml"; visibleDistance = 500; fogColor = "0.6 0.6 0.7 1"; };
   new TerrainBlock(Terrain) { terrainFile = "./arena.ter"; squareSize = 8; };
   new SimGroup(Spawns) {
      new SpawnSphere() { position = "10 20 30"; dataBlock = "SpawnSphereMarker"; radius = 1e+06; };
   };
   new TSStatic() { position = "1 2 3"; shapeName = "rock.dts"; };
   new Marker(Odd) { seqNum = 0xFFFFFFFF; };
};
if ($Game::mode !$= "ctf") {
   // flags only in flag games
   MissionGroup.add(new Flag(Flag1) { dataBlock = "FlagData"; position = "5 5 0"; });
   missiongroup.add(new Flag(Flag2) { dataBlock = "FlagData"; });
}
function onMissionLoaded() { startGame(); }
package Extra { function Foo::bar(%this) { return; } };
//--- OBJECT WRITE END ---
)";

TEST(ConvertMission, RealisticScriptRoundTrips) {
  // Filled by every conversion that uses the resolver below, so the checks on it see the calls of
  // both mission_file and convert_mission_text. The pairs own copies of the strings, as the views
  // passed in need not outlive the call.
  std::vector<std::pair<std::string, std::string>> asked;
  const Resolver resolve = [&](std::string_view value, std::string_view dir) -> std::optional<std::string> {
    asked.emplace_back(value, dir);
    if (value == "./arena.ter") return std::string("missions/arena.ter");
    return std::nullopt;
  };
  const auto r = mission_file("game/data/missions/Arena.mis", bytes_of(kMission), resolve);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->warnings.empty());
  // Searching backwards from position 0 can match only at index 0, so this is a test for a prefix.
  // The header names skipped functions in source order, including the one inside the package, and
  // skipping them adds no warning.
  EXPECT_EQ(r->ron.rfind("// Mission Arena.mis, converted by `bv-import`; values are the .mis text.\n"
                         "// See bv_assets::data::mission.\n"
                         "// Not converted (the game implements them natively): onMissionLoaded, Foo::bar.\n",
                         0),
            0u)
      << r->ron;

  const auto back = bm::parse(r->ron);
  ASSERT_TRUE(back) << back.error() << "\n" << r->ron;
  // The folder is given by hand here, while mission_file has to derive it from the script's path.
  const auto direct = convert_mission_text(kMission, "game/data/missions", resolve);
  ASSERT_TRUE(direct) << direct.error();
  // Equality shows that writing and reading RON loses nothing, so the checks below on the parsed
  // copy hold for the direct result as well.
  EXPECT_EQ(*back, direct->mission);

  const bm::Mission& m = *back;
  ASSERT_EQ(m.defs.size(), 2u);
  // class_name gives the model's name, not the script's: AudioDescription turns into SoundDescDef
  // and TankData into TankDef.
  EXPECT_EQ(m.defs[0].class_name(), "SoundDescDef");
  EXPECT_EQ(m.defs[1].class_name(), "TankDef");
  EXPECT_EQ(m.defs[1].parent(), "Base");
  ASSERT_EQ(m.objects.size(), 1u);
  const auto& group = std::get<bm::Group>(m.objects[0].value);
  EXPECT_EQ(group.name, "MissionGroup");
  EXPECT_EQ(group.music_track, "Track1");
  // Children keep script order: 0 is MissionInfo, 3 the terrain, 4 Spawns, 5 the TSStatic, 6 the
  // Marker. The musicTrack line is a field of the group and takes no index.
  ASSERT_EQ(group.children.size(), 7u);
  EXPECT_EQ(group.children[0].class_name(), "Info");
  EXPECT_EQ(group.children[4].class_name(), "Group");
  EXPECT_EQ(group.children[5].class_name(), "Prop");
  EXPECT_EQ(group.children[6].class_name(), "Marker");  // unknown classes stay Other
  // Both add calls land in one block although the second spells the group "missiongroup"; add_to
  // keeps the first spelling. The condition `!$= "ctf"` is stored as the pair to compare with, and
  // the objects apply unless it matches.
  ASSERT_EQ(m.conditional.size(), 1u);
  EXPECT_EQ(m.conditional[0].unless, (std::pair<std::string, std::string>{"$Game::mode", "ctf"}));
  EXPECT_EQ(m.conditional[0].add_to, "MissionGroup");
  ASSERT_EQ(m.conditional[0].objects.size(), 2u);
  const auto& flag = std::get<bm::Flag>(m.conditional[0].objects[0].value);
  EXPECT_EQ(flag.def, "FlagData");

  // Field values that are constants go to the resolver with the script's folder; the global
  // variable of the sound description does not.
  EXPECT_NE(std::find(asked.begin(), asked.end(), std::pair<std::string, std::string>{"./arena.ter", "game/data/missions"}),
            asked.end());
  for (const auto& [value, dir] : asked) EXPECT_NE(value, "$SimAudioType");
  // Index 3 is the terrain block. Its field comes back as terrain_file with the resolver's path
  // instead of "./arena.ter", so the replacement reached the RON text.
  const auto fields = group.children[3].to_fields();
  EXPECT_NE(std::find(fields.begin(), fields.end(), bv_assets::data::Field{"terrain_file", "", "missions/arena.ter"}),
            fields.end());

  // The UTF-16 twin of the script converts to the same text, with the decoding warning.
  std::vector<std::uint8_t> wide = {0xFF, 0xFE};
  // Widening byte by byte works because kMission is pure ASCII.
  for (const char c : kMission) wide.push_back(static_cast<std::uint8_t>(c)), wide.push_back(0);
  const auto w = mission_file("game/data/missions/Arena.mis", wide, resolve);
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->ron, r->ron);
  EXPECT_EQ(w->warnings, std::vector<std::string>{"decoded from UTF-16 (little-endian)"});
}

TEST(ConvertMission, SourceErrorTable) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The rows pin the order a script must keep: datablocks, then objects, then conditional blocks.
  // A conditional block needs a global compared by `!$=`, no else branch, and at least one add of
  // a `new` object, with one target group throughout. The parser turns `!$=` into Not around
  // StrEq, which is why that form shows up in the messages. Objects are labelled Class(Name), so
  // an unnamed one reads "A()".
  const Case cases[] = {
      {"f();", "unsupported statement: Call { kind: Function, ns: None, name: \"f\", args: [] }"},
      {"return;", "unsupported statement: Stmt { kind: Return(None) }"},
      {"new A(); datablock B(C) {};", "a def after the mission objects / conditional blocks is not supported"},
      {"if ($m !$= \"x\") { G.add(new A()); } new B();",
       "an object after the mission objects / conditional blocks is not supported"},
      {"if ($m !$= \"x\") { G.add(new A()); } datablock B(C) {};",
       "a def after the mission objects / conditional blocks is not supported"},
      {"datablock A(D) { new B(); };", "def D: child objects"},
      {"if ($m !$= \"x\") { G.add(new A()); } else f();",
       "unsupported statement: Stmt { kind: If { cond: Unary(Not, StrEq(Var(\"$m\"), Str(\"x\"))), "
       "then: [Stmt { kind: Expr(Call { kind: Method, ns: None, name: \"add\", args: [Ident(\"G\"), "
       "New(ObjectDecl { datablock: false, class: Ident(\"A\"), name: Str(\"\"), parent: None, "
       "args: [], fields: [], children: [] })] }) }], els: [Stmt { kind: Expr(Call { kind: Function, "
       "ns: None, name: \"f\", args: [] }) }] } }"},
      {"if ($m == \"x\") { G.add(new A()); }",
       "unsupported condition (only `$global !$= \"value\"`): Binary(Eq, Var(\"$m\"), Str(\"x\"))"},
      {"if (%m !$= \"x\") { G.add(new A()); }",
       "unsupported condition (only `$global !$= \"value\"`): Unary(Not, StrEq(Var(\"%m\"), Str(\"x\")))"},
      {"if ($m !$= \"x\") { f(); }",
       "unsupported statement in an `if` block (only `Group.add(new ...);`): Stmt { kind: "
       "Expr(Call { kind: Function, ns: None, name: \"f\", args: [] }) }"},
      {"if ($m !$= \"x\") { G.add(1); }", "G.add(): not a `new` object"},
      {"if ($m !$= \"x\") { G.add(new A()); H.add(new B()); }", "objects added to different groups in one block"},
      {"if ($m !$= \"x\") { }", "empty `if` block"},
      {"new Sky(Sky) { new Sun(S); };", "Sky(Sky): child objects of an object that is no group"},
      {"new A() { x = %y; };", "A().x: not a constant string: Var(\"%y\")"},
      {"new A(", "line 1: expected expression, found Eof"},
  };
  for (const auto& c : cases) {
    const auto r = convert_mission_text(c.text, "", kKeep);
    // An unexpected success ends the test here, since there would be no error to read on the next
    // line.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // The same errors reach the import job with the script's path in front.
  const auto r = mission_file("game/x.mis", bytes_of("f();"), kKeep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "game/x.mis: unsupported statement: Call { kind: Function, ns: None, name: \"f\", args: [] }");
}

TEST(ConvertMission, AcceptedForms) {
  // $x = new ... counts as a declaration; adds to one group in any letter case form one block;
  // a SimGroup takes its nested objects as children.
  const auto r = convert_mission_text(
      "$a = %b = new SimGroup(G) { new Sun(S) {}; };\n"
      "if ($Game::mode !$= ctf) { MissionGroup.add(new Flag(F) { dataBlock = \"FlagData\"; });"
      " missiongroup.add(new Boost(B)); }\n",
      "", kKeep);
  ASSERT_TRUE(r) << r.error();
  // at(0) and std::get both throw when the object is missing or of another type, which gtest
  // reports as a failure.
  const auto& g = std::get<bm::Group>(r->mission.objects.at(0).value);
  EXPECT_EQ(g.children.size(), 1u);
  ASSERT_EQ(r->mission.conditional.size(), 1u);
  // The script writes ctf without quotes, and it is stored just like a quoted string.
  EXPECT_EQ(r->mission.conditional[0].unless.second, "ctf");
  // A Flag and a Boost share the block: the target group decides what is joined, not the class of
  // the object.
  EXPECT_EQ(r->mission.conditional[0].objects.size(), 2u);
}

TEST(ConvertMission, FileLevelRules) {
  const std::string none = "x.mis: no mission objects in it (an empty or zero-filled file?)";
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: converts
    std::vector<std::string> warnings;
  };
  const std::string good(kScript);
  const std::string marker = "//--- OBJECT WRITE END ---";
  const Case cases[] = {
      {"empty", {}, none, {}},
      {"only zero bytes", std::vector<std::uint8_t>(64, 0), none, {}},
      {"only datablocks", bytes_of("datablock A(B) {};"), none, {}},
      {"junk after the end marker", bytes_of(good + marker + "\n  junk junk (  \n"), "",
       {"11 characters after the end of the mission ignored"}},
      {"only white space after the marker", bytes_of(good + "f();" + marker + " \n\t"),
       "x.mis: unsupported statement: Call { kind: Function, ns: None, name: \"f\", args: [] }", {}},
      {"no marker", bytes_of(good + "junk ("), "x.mis: line 2: expected expression, found Eof", {}},
      {"a fault before the marker stands", bytes_of(good + "f();" + marker + "\njunk ("),
       "x.mis: line 3: expected expression, found Eof", {}},
  };
  for (const auto& c : cases) {
    const auto r = mission_file("x.mis", c.bytes, kKeep);
    // An empty error text selects the success branch. Rows that fail compare the error alone, so
    // their warnings column is not checked.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(r->warnings, c.warnings) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace bv_import::convert
