/*
 * Follows a mission through its whole path: parsed from text or loaded from a file, written back
 * as text, and turned into a tree of scene objects with its conditional blocks placed. One golden
 * text ties reading and writing together, so a change to either side shows up there. The remaining
 * tests cover refused keys, the nesting limit and the rules by which a block finds its target.
 */
#include "bv_assets/data/mission.hpp"

#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>

#include "builders.hpp"

#include <filesystem>
#include <fstream>
#include <string>

namespace bm = bv_assets::data::mission;
using bv_assets::data::Generic;
using bv_assets::mission::SceneObject;
using bm::Mission;
using bm::MissionObject;
using mission_test::group;
using mission_test::prop;

namespace {

// A small mission in the exact form the writer gives: two-blank indent, number tuples on one
// line, a comma after every field and element, a final line break. Files shipped with the game
// and written by the importer rely on this form staying stable.
constexpr std::string_view kGolden = R"(// Mission test.mis, converted by bv-import.
//
// See bv_assets::data::mission.
#![enable(implicit_some)]
#![enable(unwrap_variant_newtypes)]
(
  defs: [
    BoostDef(
      name: "LeapBoost",
      parent: "Boost1",
    ),
    Other(
      class: "AudioProfile",
      name: "Hum",
      def: true,
    ),
  ],
  objects: [
    Group(
      name: "MissionGroup",
      music_track: "Lush",
      children: [
        Info(
          name: "MissionInfo",
          display_name: "Test \"Map\"",
          gravity: 0.45,
        ),
        MissionArea(
          name: "MissionArea",
          area: (-128, -128, 256, 256),
          floor: 95,
          locked: "false",
        ),
        Terrain(
          name: "Terrain",
          position: (-512, -512, 0),
          rotation: (1, 0, 0, 0),
          terrain_file: "missions/test.ter",
          detail_texture: "",
          square_size: 8.0,
          extra: [
            ("tile1", "0"),
          ],
        ),
        Group(
          name: "PlayerDropPoints",
          children: [
            SpawnPoint(
              position: (-36, -80, 100),
              rotation: (0, 0, 1, 180),
              def: "SpawnSphereMarker",
              radius: 1,
            ),
          ],
        ),
        Group(),
        Other(
          class: "Wisp",
          fields: [
            ("size", "1"),
          ],
        ),
      ],
    ),
  ],
  conditional: [
    (
      unless: ("$Game::mode", "ctf"),
      add_to: "MissionGroup",
      objects: [
        Prop(
          name: "Rock",
        ),
      ],
    ),
  ],
)
)";

// The writer turns each of these lines into a comment line, and the empty one into a bare `//`.
// The result must equal the first three lines of kGolden, so the two have to be changed together.
constexpr std::string_view kHeader =
    "Mission test.mis, converted by bv-import.\n\nSee bv_assets::data::mission.";

// Drops the lines that begin with "#![enable" and copies the others together with their line
// breaks.
std::string strip_enable_lines(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // A last line without a line break ends at the text's size. Adding 1 to npos would wrap to 0
    // and start the loop over without end.
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    const auto line = text.substr(at, next - at);
    if (line.rfind("#![enable", 0) != 0) out += line;
    at = next;
  }
  return out;
}

// The global's name is fixed, so the value alone decides whether a block applies in these tests.
bm::Conditional block(std::string value, std::string add_to, std::vector<std::string> names) {
  bm::Conditional c;
  c.unless = {"$Global", std::move(value)};
  c.add_to = std::move(add_to);
  for (auto& n : names) c.objects.push_back(prop(std::move(n)));
  return c;
}

// Lists the nodes parent first, each with its number of children. Together the order and the
// counts determine the tree's shape: "Sub<1>", "X<0>" can only mean that X lies in Sub.
std::vector<std::string> listing(const std::vector<SceneObject>& tree) {
  std::vector<std::string> out;
  for (const auto& top : tree) {
    for (const SceneObject* n : top.walk()) {
      out.push_back(n->name + "<" + std::to_string(n->children.size()) + ">");
    }
  }
  return out;
}

// `depth` groups nested inside one another as the only object.
std::string nested_groups(int depth) {
  // A depth of 2 gives `(objects: [Group(children: [Group(children: [])])])`; the innermost group
  // has an empty list.
  std::string text = "(objects: [";
  for (int i = 0; i < depth; ++i) text += "Group(children: [";
  for (int i = 0; i < depth; ++i) text += "])";
  text += "])";
  return text;
}

}  // namespace

TEST(MissionParse, EmptyObjectListReadsAndEmptyRecordNamesTheMissingField) {
  // `defs` and `conditional` may be left out and then read as empty lists, but `objects` may not,
  // as the second half shows.
  const auto mission = bm::parse("(objects: [])");
  ASSERT_TRUE(mission.has_value()) << mission.error();
  EXPECT_TRUE(mission->defs.empty());
  EXPECT_TRUE(mission->objects.empty());
  EXPECT_TRUE(mission->conditional.empty());

  const auto empty = bm::parse("()");
  ASSERT_FALSE(empty.has_value());
  EXPECT_NE(empty.error().find("missing field `objects`"), std::string::npos) << empty.error();
}

TEST(MissionParse, RefusesBadKeys) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Keys match in case, so `Objects` is unknown rather than a spelling of `objects`. The last two
  // cases want an empty text, which find meets at position 0, so they check that reading fails and
  // leave the message open.
  const Case cases[] = {
      {"(objects: [], extra: [])", "unknown field `extra`"},
      {"(objects: [], objects: [])", "duplicate field `objects`"},
      {"(Objects: [])", "unknown field `Objects`"},
      {"(objects: [], conditional: [(add_to: \"a\", objects: [])])", "missing field `unless`"},
      {"(objects: [], conditional: [(unless: (\"a\", \"b\"), objects: [])])",
       "missing field `add_to`"},
      {"(objects: [], conditional: [(unless: (\"a\", \"b\"), add_to: \"a\")])",
       "missing field `objects`"},
      {"(objects: [], conditional: [(unless: (\"a\", \"b\"), add_to: \"a\", objects: [], "
       "add_to: \"b\")])",
       "duplicate field `add_to`"},
      {"(objects: [], conditional: [(unless: \"a\", add_to: \"a\", objects: [])])", "tuple"},
      {"(objects: [] ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto mission = bm::parse(c.text);
    ASSERT_FALSE(mission.has_value()) << c.text;
    EXPECT_NE(mission.error().find(c.want), std::string::npos) << c.text << ": " << mission.error();
  }
  // The unknown-field error lists the mission's keys in order.
  const auto unknown = bm::parse("(objects: [], extra: [])");
  EXPECT_NE(unknown.error().find("`defs`, `objects`, `conditional`"), std::string::npos)
      << unknown.error();
}

TEST(MissionRon, GoldenTextRoundTrips) {
  const auto mission = bm::parse(kGolden);
  ASSERT_TRUE(mission.has_value()) << mission.error();
  // The comments at the top are not part of the mission that was read, so the header has to be
  // passed in again to get the golden text.
  const auto text = bv_assets::data::to_ron(kHeader, *mission);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, kGolden) << "the written form of mission files changed";
  const auto again = bm::parse(*text);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *mission);

  // Spot checks of what was read.
  const auto& root = std::get<bm::Group>(mission->objects.at(0).value);
  // An ASSERT, because the next line indexes the children and must not run on a shorter list.
  ASSERT_EQ(root.children.size(), 6u);
  const auto& terrain = std::get<bm::Terrain>(root.children[2].value);
  EXPECT_EQ(terrain.detail_texture, std::optional<std::string>(""));  // set, empty
  EXPECT_EQ(terrain.square_size->text(), "8.0");                       // kept as written
  // The golden text has no scale, so the field is unset, in contrast to the detail texture, which
  // is present but empty.
  EXPECT_FALSE(terrain.scale.has_value());
  EXPECT_EQ(mission->conditional.at(0).unless.second, "ctf");
  ASSERT_EQ(mission->defs.size(), 2u);
  EXPECT_EQ(mission->defs[0].name(), "LeapBoost");
  EXPECT_EQ(mission->defs[0].parent(), "Boost1");
  EXPECT_EQ(mission->defs[1].class_name(), "AudioProfile");
}

TEST(MissionRon, ReadsTheSameWithoutExtensionLines) {
  const auto with = bm::parse(kGolden);
  // The enable lines are optional for the reader: bare values for optional fields and records
  // without inner parentheses are understood either way.
  const auto without = bm::parse(strip_enable_lines(kGolden));
  ASSERT_TRUE(with.has_value()) << with.error();
  ASSERT_TRUE(without.has_value()) << without.error();
  EXPECT_EQ(*with, *without);
}

TEST(MissionRon, WritesOnlyObjectsWhenNothingElse) {
  Mission mission;
  // An empty header gives no comment lines. `objects` is written even when empty because the
  // reader requires it, while the two optional lists are left out.
  const auto text = bv_assets::data::to_ron("", mission);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text,
            "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n(\n  objects: [],\n)\n");
  const auto back = bm::parse(*text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, mission);
}

TEST(MissionLoad, ReadsFileAndNamesPathInErrors) {
  const bv_base::testing::TempDir tmp("mission_load");
  const auto dir = tmp.path();
  const auto good = dir / "good.ron";
  // The temporary stream closes at the end of this statement, so the whole text is in the file
  // before load opens it.
  std::ofstream(good) << kGolden;
  const auto loaded = bm::load(good);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, *bm::parse(kGolden));

  const auto bad = dir / "bad.ron";
  std::ofstream(bad) << "(objects: [], objects: [])";
  const auto refused = bm::load(bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().rfind(bad.string() + ": 1:", 0), 0u) << refused.error();
  EXPECT_NE(refused.error().find("duplicate field `objects`"), std::string::npos);

  // A path that does not exist and a path that is a directory must both come back as errors that
  // start with the path.
  for (const auto& unreadable : {dir / "missing.ron", dir}) {
    const auto failed = bm::load(unreadable);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().rfind(unreadable.string() + ": ", 0), 0u) << failed.error();
  }
}

TEST(MissionDepth, NestingBeyondTheLimitIsAnErrorJustUnderLoads) {
  // Each group adds two levels (its parentheses and its children's brackets) to the mission's
  // own two: 63 groups reach the limit of 128, 64 go past it.
  const auto under = bm::parse(nested_groups(63));
  ASSERT_TRUE(under.has_value()) << under.error();
  // Each group has a single child, so the walk meets all 63 in one chain.
  EXPECT_EQ(under->scene_objects(bm::applies_at_run_time).at(0).walk().size(), 63u);
  const auto over = bm::parse(nested_groups(64));
  ASSERT_FALSE(over.has_value());
  // The reader must stop at its limit here; following all 100000 levels by recursion could exhaust
  // the stack before an error is returned.
  const auto far = bm::parse(nested_groups(100000));
  ASSERT_FALSE(far.has_value());
}

TEST(MissionDepth, WriterRefusesTreeDeeperThanReaderTakes) {
  Mission mission;
  MissionObject object = group("leaf");
  // Each round puts the tree so far inside a new group, so 200 rounds around the leaf make 201
  // nodes.
  for (int i = 0; i < 200; ++i) object = group("g", {std::move(object)});
  mission.objects.push_back(std::move(object));
  // At two levels a group this tree would need about 400, far past the 128 the reader takes.
  // Refusing to write it avoids a file that could not be read back.
  EXPECT_FALSE(bv_assets::data::to_ron("", mission).has_value());
  // The scene conversion does not depend on the depth.
  EXPECT_EQ(mission.scene_objects(bm::applies_at_run_time).at(0).walk().size(), 201u);
}

TEST(MissionSceneObjects, PlacesConditionalBlocks) {
  Mission base;
  // The names are chosen for the search: "X" in Sub and "x" in Second differ only in case, so a
  // target of either spelling shows which comes first. "Leaf" is a prop and has no children of its
  // own.
  base.objects = {group("MissionGroup", {prop("A"), group("Sub", {prop("X")})}),
                  group("Second", {prop("x"), prop("Leaf")})};
  const std::vector<std::string> plain = {"MissionGroup<2>", "A<0>", "Sub<1>", "X<0>",
                                          "Second<2>",       "x<0>", "Leaf<0>"};
  struct Case {
    const char* what;
    std::vector<bm::Conditional> blocks;
    std::vector<std::string> want;
  };
  // The value decides whether a block applies: "v" and "1" do, the empty one does not. Blocks are
  // placed in order on the growing tree, so "new" finds the node "New" that the block before it
  // added at top level. A target that is not found is never created; its objects go to the end of
  // the top level instead.
  const std::vector<Case> cases = {
      {"empty value is skipped", {block("", "MissionGroup", {"N"})}, plain},
      {"no objects is skipped", {block("v", "Nowhere", {})}, plain},
      {"target in any case, after its own children",
       {block("v", "missiongroup", {"N1", "N2"})},
       {"MissionGroup<4>", "A<0>", "Sub<1>", "X<0>", "N1<0>", "N2<0>", "Second<2>", "x<0>",
        "Leaf<0>"}},
      {"unmatched target appends at top level",
       {block("1", "Nowhere", {"N"})},
       {"MissionGroup<2>", "A<0>", "Sub<1>", "X<0>", "Second<2>", "x<0>", "Leaf<0>", "N<0>"}},
      {"first of two groups holding the name wins",
       {block("1", "X", {"N"})},
       {"MissionGroup<2>", "A<0>", "Sub<1>", "X<1>", "N<0>", "Second<2>", "x<0>", "Leaf<0>"}},
      {"a leaf target gets children",
       {block("1", "leaf", {"N"})},
       {"MissionGroup<2>", "A<0>", "Sub<1>", "X<0>", "Second<2>", "x<0>", "Leaf<1>", "N<0>"}},
      {"a later block targets a node added by an earlier one",
       {block("1", "Nowhere", {"New"}), block("1", "new", {"Inner"})},
       {"MissionGroup<2>", "A<0>", "Sub<1>", "X<0>", "Second<2>", "x<0>", "Leaf<0>", "New<1>",
        "Inner<0>"}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, so no blocks carry over from the one before.
    Mission mission = base;
    mission.conditional = c.blocks;
    EXPECT_EQ(listing(mission.scene_objects(bm::applies_at_run_time)), c.want) << c.what;
  }
}

TEST(MissionSceneObjects, EmptyTreeTakesBlocksAtTopLevelAndPredicateDecides) {
  Mission mission;
  // Both targets are missing from the empty tree. Placing N does not create a MissionGroup, so M
  // lands beside it.
  mission.conditional = {block("v", "MissionGroup", {"N"}), block("w", "MissionGroup", {"M"})};
  EXPECT_EQ(listing(mission.scene_objects(bm::applies_at_run_time)),
            (std::vector<std::string>{"N<0>", "M<0>"}));
  // The predicate sees the (global, value) pair.
  const auto only_w = [](const std::pair<std::string, std::string>& unless) {
    return unless.first == "$Global" && unless.second == "w";
  };
  // The first block is refused by the predicate and leaves no trace, although its value is not
  // empty.
  EXPECT_EQ(listing(mission.scene_objects(only_w)), (std::vector<std::string>{"M<0>"}));
}
