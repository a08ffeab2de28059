/*
 * Checks how a mission file becomes the host's loaded mission and then a scene. The fixture writes
 * mission text under a temporary root; exec_mission parses it, numbers the nodes, adds the
 * conditional blocks and keeps the tree of a top-level MissionGroup in play.mission. Success also
 * marks the scene dirty, which rebuild_scene reads to decide whether to build again. The other
 * tests cover what surrounds that path: definitions declared by a mission, the development load,
 * metadata read without executing, and typed paths turned into paths relative to the asset root.
 */
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/server/mission_exec.hpp"

#include <gtest/gtest.h>

#include "bv_assets/terrain.hpp"
#include "bv_assets/testing/dts_writer.hpp"
#include "server/fixture.hpp"

namespace bv_engine::mission {
namespace {

using server::testing::Hosted;
using server::testing::write_text;

// Both are RON extensions: the first lets optional fields be written without Some(), the second
// lets Group(name: ...) stand without a second pair of parentheses. The records below depend on
// both.
constexpr std::string_view kHeader = "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n";

class MissionExec : public Hosted {
 protected:
  // Writes missions/<name>.ron with the given record text and rescans the tree.
  std::string mission(std::string_view name, std::string_view record) {
    write_text(root() / "missions" / fmt::format("{}.ron", name), fmt::format("{}{}\n", kHeader, record));
    rescan();
    return fmt::format("missions/{}.ron", name);
  }
  // Flattens the loaded mission into id and name pairs. It dereferences play.mission, so a test
  // has to know that a mission is loaded before calling it.
  std::vector<std::pair<std::uint32_t, std::string>> loaded() const {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const auto& [id, object] : host_->play.mission->objects) out.emplace_back(id, object.name);
    return out;
  }
};

// A parent is numbered before its children, and a whole subtree before the next sibling: A is 2,
// its children B and C are 3 and 4, and D follows with 5. E lies outside MissionGroup and so is
// missing from the loaded objects.
TEST_F(MissionExec, NodeIdsRunInPreOrder) {
  const auto path = mission("ids", R"((objects: [
    Group(name: "MissionGroup", children: [Group(name: "A", children: [Prop(name: "B"), Prop(name: "C")]), Prop(name: "D")]),
    Prop(name: "E"),
  ]))");
  ASSERT_TRUE(exec_mission(host(), path));
  ASSERT_TRUE(host().play.mission);
  EXPECT_EQ(loaded(), (std::vector<std::pair<std::uint32_t, std::string>>{
                          {1, "MissionGroup"}, {2, "A"}, {3, "B"}, {4, "C"}, {5, "D"}}));
  EXPECT_TRUE(host().scene_dirty);
  const auto file = host().fs.resolve(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(host().play.mission_dir, file->parent_path()) << "the folder the game step builds from";
}

TEST_F(MissionExec, ConditionalBlocksPlacement) {
  const auto path = mission("cond", R"((
  objects: [
    Group(name: "MissionGroup", children: [Group(name: "Extras", children: [Prop(name: "Old")])]),
    Group(name: "Later", children: [Group(name: "extras")]),
  ],
  conditional: [
    (unless: ("$mode", ""), add_to: "MissionGroup", objects: [Prop(name: "Never")]),
    (unless: ("$mode", "ctf"), add_to: "Nowhere", objects: [Prop(name: "Lost")]),
    (unless: ("$mode", "ctf"), add_to: "MissionGroup", objects: [Prop(name: "Flag1"), Prop(name: "Flag2")]),
  ]))");
  // Ids are handed out over the whole file, not just the kept tree: MissionGroup, Extras and Old
  // take 1 to 3, Later and its child 4 and 5, Lost 6. The skipped block with "Never" uses no id,
  // so the flags get 7 and 8.
  ASSERT_TRUE(exec_mission(host(), path));
  // The lost object still used id 6; the flags come after the existing children.
  EXPECT_EQ(loaded(), (std::vector<std::pair<std::uint32_t, std::string>>{
                          {1, "MissionGroup"}, {2, "Extras"}, {3, "Old"}, {7, "Flag1"}, {8, "Flag2"}}));
  // The target name is matched without regard to case, so "EXTRAS" fits a group in both trees. P
  // lands under Later, outside MissionGroup, and therefore does not show up in loaded().
  const auto extras = mission("cond2", R"((
  objects: [
    Group(name: "MissionGroup", children: [Group(name: "Extras")]),
    Group(name: "Later", children: [Group(name: "extras")]),
  ],
  conditional: [(unless: ("$mode", "x"), add_to: "EXTRAS", objects: [Prop(name: "P")])]))");
  ASSERT_TRUE(exec_mission(host(), extras));
  // The last top-level tree holding the name gets the object.
  EXPECT_EQ(loaded(), (std::vector<std::pair<std::uint32_t, std::string>>{{1, "MissionGroup"}, {2, "Extras"}}));
}

TEST_F(MissionExec, MissionGroupLookup) {
  const auto nested = mission("nested", R"((objects: [Group(name: "Outer", children: [Group(name: "MissionGroup")])]))");
  // An empty mission is put in place first, so the check below proves that exec_mission cleared it
  // and not that it was never set.
  host().play.mission.emplace();
  ASSERT_TRUE(exec_mission(host(), nested));
  EXPECT_FALSE(host().play.mission);  // only top-level nodes count

  // The group name is also matched without regard to case, and of several matching top-level
  // groups the last one wins.
  const auto two = mission("two", R"((objects: [
    Group(name: "MissionGroup", children: [Prop(name: "First")]),
    Group(name: "missiongroup", children: [Prop(name: "Second")]),
  ]))");
  // Read before the load, because a load that finds its group takes the next number as its serial.
  const auto stamp = host().mission_counter;
  ASSERT_TRUE(exec_mission(host(), two));
  ASSERT_TRUE(host().play.mission);
  EXPECT_EQ(host().play.mission->root.children.at(0).object.name, "Second");
  EXPECT_EQ(host().play.mission->serial, stamp + 1);
}

TEST_F(MissionExec, FailuresChangeNothingAndAreLogged) {
  const auto good = mission("good", R"((objects: [Group(name: "MissionGroup")]))");
  ASSERT_TRUE(exec_mission(host(), good));
  const auto serial = host().play.mission->serial;
  // The byte 0xff cannot begin a UTF-8 sequence, hence the error of 1 byte at index 0 expected
  // below.
  write_text(root() / "missions" / "bad.ron", "\xff\xfe");
  write_text(root() / "missions" / "broken.ron", "(objects: [Nope()])");
  rescan();
  EXPECT_FALSE(exec_mission(host(), "missions/absent.ron"));
  EXPECT_FALSE(exec_mission(host(), "missions/bad.ron"));
  EXPECT_FALSE(exec_mission(host(), "missions/broken.ron"));
  // An unchanged serial shows that the earlier mission is still the loaded one after three failed
  // loads.
  EXPECT_EQ(host().play.mission->serial, serial);
  const auto lines = errors();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Missing file: missions/absent.ron!");
  EXPECT_EQ(lines[1], "missions/bad.ron: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_TRUE(lines[2].starts_with("missions/broken.ron: ")) << lines[2];
}

TEST_F(MissionExec, MissionDefinitionsAreDeclared) {
  const auto path = mission("withdefs", R"((defs: [MarkerDef(name: "OwnMarker")], objects: [Prop(name: "x")]))");
  ASSERT_TRUE(exec_mission(host(), path));
  EXPECT_TRUE(host().defs.get("OwnMarker"));
  EXPECT_FALSE(host().play.mission);  // no MissionGroup: the definitions stay all the same
  EXPECT_EQ(outside->manifest, (std::vector<std::string>{path}));

  EXPECT_FALSE(declare_mission_defs(host(), "missions/withdefs.mis"));
  // The extension is accepted in upper case too.
  write_text(root() / "missions" / "UPPER.RON", fmt::format("{}(defs: [MarkerDef(name: \"Upper\")], objects: [])", kHeader));
  rescan();
  EXPECT_TRUE(declare_mission_defs(host(), "missions/UPPER.RON"));
  EXPECT_TRUE(host().defs.get("Upper"));
}

TEST_F(MissionExec, DevelopmentLoadSetsTheServersMission) {
  const auto good = mission("dev", R"((objects: [Group(name: "MissionGroup")]))");
  const auto bare = mission("devbare", R"((objects: [Prop(name: "x")]))");
  ASSERT_TRUE(load_dev_mission(host(), good));
  EXPECT_TRUE(host().data.tanks.find("LightTank"));  // the server sets were loaded
  EXPECT_EQ(glue->server_for_read().session.mission, good);
  EXPECT_TRUE(host().play.mission);
  // The file itself executes, but without a MissionGroup there is nothing to play, so the load
  // reports an error and the mission loaded before is gone.
  EXPECT_EQ(load_dev_mission(host(), bare).error(), "missions/devbare.ron has no MissionGroup");
  EXPECT_FALSE(host().play.mission);
  EXPECT_EQ(load_dev_mission(host(), "missions/none.ron").error(), "could not load missions/none.ron");
}

using MissionExecDeathTest = MissionExec;

TEST_F(MissionExecDeathTest, DevelopmentLoadWhileTheServerRunsStops) {
  const auto good = mission("dev", R"((objects: [Group(name: "MissionGroup")]))");
  // Inside call() the rules server is in use, and the development load has to change its session.
  // That stops the process instead of returning an error, so it takes a death test.
  EXPECT_DEATH(call([&](server::rules::Server&, server::Bridge&) { (void)load_dev_mission(host(), good); }),
               "server state changed while the server runs");
}

TEST_F(MissionExec, MetadataWorldNumbers) {
  struct Case {
    const char* world;
    std::optional<std::uint8_t> expected;
  };
  // Surrounding spaces and a plus sign are accepted. The value must fit 8 bits: 255 passes, while
  // 300 gives no number instead of wrapping to 44. A bad number leaves the rest of the metadata
  // intact.
  for (const auto& c : std::initializer_list<Case>{
           {" 7 ", 7}, {"+5", 5}, {"255", 255}, {"300", std::nullopt}, {"-1", std::nullopt}, {"seven", std::nullopt}, {"", std::nullopt}}) {
    const auto path = mission("meta", fmt::format(R"((objects: [Group(name: "MissionGroup", music_track: "Tune", children: [
      Info(name: "MissionInfo", display_name: "Meta Map", extra: [("world", "{}"), ("music_track", "NotThis")])])]))",
                                                  c.world));
    const auto meta = mission_meta(host().fs, path);
    ASSERT_TRUE(meta) << c.world;
    EXPECT_EQ(meta->world, c.expected) << c.world;
    EXPECT_EQ(meta->id, "meta");
    EXPECT_EQ(meta->name, "Meta Map");
    // The track comes from the MissionGroup itself, not from the entry of the same name in
    // MissionInfo's extra fields.
    EXPECT_EQ(meta->music, "Tune");
  }
  const auto bare = mission("bare", R"((objects: [Prop(name: "x")]))");
  const auto meta = mission_meta(host().fs, bare);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->name, "");
  EXPECT_EQ(meta->world, std::nullopt);
  // A missing file gives no metadata at all, unlike a mission without MissionInfo, which gives
  // empty fields. Neither is logged as an error.
  EXPECT_EQ(mission_meta(host().fs, "missions/absent.ron"), std::nullopt);
  EXPECT_TRUE(errors().empty());
}

TEST_F(MissionExec, GameRelativePaths) {
  // The content is no valid mission, which shows that paths are resolved without parsing the file.
  write_text(root() / "missions" / "arena.ron", "x");
  write_text(root() / "missions" / "Caps.RON", "x");
  write_text(root() / "missions" / "notes.txt", "x");
  write_text(tmp_ / "outside.ron", "x");
  struct Case {
    std::string argument;
    std::optional<std::string> expected;
  };
  // A bare name gets the folder and extension, backslashes count as separators, and .mis is
  // replaced by .ron. The result carries the spelling on disk, so "caps" gives
  // "missions/Caps.RON". Absolute paths work inside the root and are refused outside it.
  for (const auto& c : std::vector<Case>{{"Arena", "missions/arena.ron"},
                                         {"game\\data\\missions\\Arena.mis", "missions/arena.ron"},
                                         {"missions/ARENA.ron", "missions/arena.ron"},
                                         {"caps", "missions/Caps.RON"},
                                         {(root() / "missions" / "arena.ron").string(), "missions/arena.ron"},
                                         {(tmp_ / "outside.ron").string(), std::nullopt},
                                         {"missions/notes.txt", std::nullopt},
                                         {"missions/../missions/arena.ron", "missions/arena.ron"},
                                         {"nothing", std::nullopt}}) {
    const auto got = game_relative(root(), c.argument);
    if (c.expected) {
      EXPECT_EQ(got, *c.expected) << c.argument;
    } else {
      ASSERT_FALSE(got) << c.argument;
      EXPECT_EQ(got.error(), fmt::format("{}: not a mission of the asset directory {}", c.argument, root().string()));
    }
  }
}

// A mission of a flat 4 x 4 terrain named `name`, with `extra` objects in its MissionGroup.
class MissionScene : public MissionExec {
 protected:
  void SetUp() override {
    MissionExec::SetUp();
    bv_assets::terrain::Terrain flat;
    // The side is 1 << 2 = 4, so heights and materials need 4 x 4 = 16 entries each.
    flat.block_shift = 2;
    flat.heights.assign(16, 0);
    flat.materials.assign(16, 0);
    const auto bytes = flat.to_bytes();
    ASSERT_TRUE(bytes);
    // Built from an iterator range because the bytes contain zeros, which would end a C string
    // early.
    write_text(root() / "missions" / "flat.ter", std::string(bytes->begin(), bytes->end()));
    const auto box = bv_assets::testing::write_shape(bv_assets::testing::sample_shape(24, 1));
    write_text(root() / "models" / "box.dts", std::string(box.begin(), box.end()));
  }
  // Passing an empty `terrain` leaves a mission that executes but cannot be built into a scene.
  // The default ends in a comma so that `extra` can follow it directly.
  std::string scene_mission(std::string_view name, std::string_view extra = "",
                            std::string_view terrain = R"(Terrain(name: "Terrain", terrain_file: "missions/flat.ter"),)") {
    return mission(name, fmt::format(R"((objects: [Group(name: "MissionGroup", children: [
      Info(name: "MissionInfo", display_name: "{}"), {} {}])]))", name, terrain, extra));
  }
  std::vector<std::string> lines(log::Level level) const {
    std::vector<std::string> out;
    for (const auto& [l, text] : host_->log.lines())
      if (l == level) out.push_back(text);
    return out;
  }
};

TEST_F(MissionScene, ExecutedMissionsBuildTheSceneAndChangesRebuildIt) {
  std::optional<bv_render::scene::Scene> scene;
  ASSERT_TRUE(exec_mission(host(), scene_mission("First")));
  EXPECT_EQ(rebuild_scene(host(), scene, false), SceneRebuild::Built);
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->display_name, "First");
  EXPECT_FALSE(host().scene_dirty);
  EXPECT_EQ(rebuild_scene(host(), scene, false), SceneRebuild::Unchanged);
  // 66049 is 257 x 257 although the file stores 16 heights, so the count is not one vertex per
  // stored height.
  EXPECT_EQ(lines(log::Level::Info).back(), "Scene built: First (66049 terrain vertices)");

  ASSERT_TRUE(exec_mission(host(), scene_mission("Second")));
  EXPECT_EQ(rebuild_scene(host(), scene, false), SceneRebuild::Built);
  EXPECT_EQ(scene->display_name, "Second");

  // A build that fails keeps the scene; a mission without a MissionGroup drops it.
  ASSERT_TRUE(exec_mission(host(), scene_mission("Bare", "", "")));
  EXPECT_EQ(rebuild_scene(host(), scene, false), SceneRebuild::Failed);
  EXPECT_EQ(scene->display_name, "Second");
  EXPECT_EQ(lines(log::Level::Warning).back(), "scene: mission has no Terrain");
  ASSERT_TRUE(exec_mission(host(), mission("nogroup", R"((objects: [Group(name: "Other")]))")));
  // Executing a mission without the group cleared play.mission, so there is nothing to build and
  // the old scene goes. A failed build, by contrast, still has a mission and keeps the old scene.
  EXPECT_EQ(rebuild_scene(host(), scene, false), SceneRebuild::Dropped);
  EXPECT_FALSE(scene);
}

TEST_F(MissionScene, TheGameViewLeavesOutDynamicObjects) {
  ASSERT_TRUE(exec_mission(host(), scene_mission("Shapes", R"(
      Prop(name: "crate", position: (1, 2, 3), shape: "models/box.dts"),
      Flag(name: "flag", position: (4, 5, 6), extra: [("shape", "models/box.dts")]),)")));
  const auto all = build_scene(host().play, host().defs, root(), false);
  // Two checks: the outer one for a build error, the inner one for a build that yields no scene.
  ASSERT_TRUE(all && *all);
  ASSERT_EQ((*all)->shapes.instances.size(), 2u);
  EXPECT_NE((*all)->shapes.instances[1].model, bv_render::shapes::Mat4{});
  const auto game = build_scene(host().play, host().defs, root(), true);
  ASSERT_TRUE(game && *game);
  // The flag keeps its place in the list and gets an all-zero matrix, so the count and the indices
  // match those of the full view.
  ASSERT_EQ((*game)->shapes.instances.size(), 2u);
  EXPECT_NE((*game)->shapes.instances[0].model, bv_render::shapes::Mat4{});
  EXPECT_EQ((*game)->shapes.instances[1].model, bv_render::shapes::Mat4{});  // placed, lit, not drawn
}

}  // namespace
}  // namespace bv_engine::mission
