/*
 * Builds small missions in memory and checks the simulation world that comes out of them. The
 * helpers make a tree of nodes, number it and flatten it into a MissionLoad; the numbering has to
 * come first, because the load takes its ids from the nodes. The fixture writes tiny terrain and
 * shape files into a temporary asset tree with a mission folder inside, and GameSim::build looks
 * up there the names that the nodes give. Tests of failures look at the returned error, while the
 * others unwrap the simulation and compare its terrain, statics, triggers, spawn points and
 * markers.
 */
#include "bv_engine/game/sim.hpp"

#include <gtest/gtest.h>

#include <bv_assets/testing/scene_object.hpp>
#include <bv_base/testing/temp_dir.hpp>

#include "game/fixture.hpp"

namespace {

using namespace bv_engine::game;
namespace fx = bv_engine::game::testing;
using bv_assets::testing::scene_object;
using Pairs = std::vector<bv_assets::mission::SceneObject::Pair>;

// The id stays 0 until the whole tree is put together and numbered.
MissionNode node(std::string cls, std::string name, Pairs fields = {}, std::vector<MissionNode> children = {}) {
  return MissionNode{scene_object(std::move(cls), std::move(name), std::move(fields)), std::move(children), 0};
}

// A parent takes its number before its children. The counter holds the last id given, so a start
// at 0 makes the root 1.
void number(MissionNode& n, std::uint32_t& next) {
  n.id = ++next;
  for (auto& c : n.children) number(c, next);
}

// A mission whose root group holds `objects`, numbered in pre-order.
MissionLoad mission(std::vector<MissionNode> objects, std::uint32_t serial = 1) {
  MissionNode root = node("SimGroup", "MissionGroup", {}, std::move(objects));
  std::uint32_t next = 0;
  number(root, next);
  return MissionLoad::from_tree(root, serial);
}

TEST(MissionLoad, FlattensInPreOrderAndKeepsTheSerial) {
  const auto load = mission({node("SimGroup", "A", {}, {node("Prop", "a1"), node("Prop", "a2")}), node("Sky", "B")}, 9);
  ASSERT_EQ(load.objects.size(), 5u);
  const char* names[] = {"MissionGroup", "A", "a1", "a2", "B"};
  for (std::uint32_t i = 0; i < 5; ++i) {
    // Pre-order shows in the ids: they run from 1 without a gap, in list order.
    EXPECT_EQ(load.objects[i].first, i + 1);
    EXPECT_EQ(load.objects[i].second.name, names[i]);
  }
  EXPECT_EQ(load.serial, 9u);
  // The load keeps the tree beside the flat list, so the nesting is not lost.
  EXPECT_EQ(load.root.children[0].children[1].object.name, "a2");
}

TEST(MissionLoad, NamedSearchIsDepthFirstAndSkipsEmptyNames) {
  // The nested "target" comes before its later sibling "TARGET" only if the search goes down into
  // a group first. Its field n tells which of the two was found.
  auto load = mission({node("SimGroup", "", {}, {node("Prop", "target", {{"n", "1"}})}), node("Prop", "TARGET")});
  const auto* found = MissionLoad::group_named::find(load.root, "Target");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->object.get("n"), "1");
  // The group without a name must not answer to an empty search, nor does the start of a name
  // count as a match.
  EXPECT_EQ(MissionLoad::group_named::find(load.root, ""), nullptr);
  EXPECT_EQ(MissionLoad::group_named::find(load.root, "targe"), nullptr);
  // The search includes the node it starts from, here the root itself.
  auto* group = load.root.find_named_mut("missiongroup");
  ASSERT_EQ(group, &load.root);
  EXPECT_EQ(load.root.find_named_mut(""), nullptr);
}

class GameBuild : public ::testing::Test {
 protected:
  // The files have capitals in their names that the missions below often spell differently, so
  // finding them tests the lookup without regard to case. The three bytes of bad.ter are a file
  // that exists but is no terrain.
  void SetUp() override {
    fx::write_terrain(root_ / "terrains" / "Arena.ter");
    fx::write_shape(root_ / "shapes" / "Rock.dts", {{-1, -1, 0}, {1, 1, 2}});
    std::filesystem::create_directories(mission_dir_);
    fx::write_shape(mission_dir_ / "tower.dts", {{-2, -2, 0}, {2, 2, 10}});
    fx::write_bytes(root_ / "terrains" / "bad.ter", std::vector<std::uint8_t>{1, 2, 3});
  }
  tl::expected<GameSim, std::string> build(const MissionLoad& load, std::uint32_t first_entity = 1) {
    return GameSim::build(root_, mission_dir_, load, fx::own_defs(), first_entity);
  }
  // For missions that are expected to build; a failure reports the error text of the build.
  GameSim built(const MissionLoad& load) {
    auto sim = build(load);
    EXPECT_TRUE(sim) << (sim ? std::string() : sim.error());
    return std::move(*sim);
  }
  // Must stay ahead of the two paths, which are initialised from it in the order of declaration.
  bv_base::testing::TempDir tmp_{"game_build"};
  std::filesystem::path root_ = tmp_.path();
  std::filesystem::path mission_dir_ = root_ / "missions";
};

TEST_F(GameBuild, SynthesizedMissionGivesStaticsTriggersSpawnsAndMarkers) {
  const auto load = mission({
      node("Terrain", "", {{"terrain_file", "terrains/arena.ter"}, {"square_size", "16"}}),
      node("MissionArea", "", {{"area", "-100 -100 200 200"}, {"floor", "-20"}}),
      node("Info", "", {{"gravity", "30"}}),
      node("SimGroup", "Objects", {},
           {node("Prop", "Rock1", {{"shape", "SHAPES/rock.dts"}, {"position", "10 0 0"}}),
            node("Prop", "", {{"shape", "./Tower.dts"}, {"position", "0 50 0"}}),
            node("PowerUp", "Pad", {{"def", "TestPowerup"}, {"position", "5 5 0"}}),
            node("Boost", "Jump", {{"def", "TestBoost"}})}),
      node("SpawnPoint", "Red1", {{"position", "1 2 3"}}),
      node("SpawnPoint", "", {{"position", "4 5 6"}}),
      node("Marker", "Goal", {{"position", "7 8 9"}}),
      node("Marker", "NoWhere"),
  }, 42);
  auto sim = built(load);
  ASSERT_TRUE(sim.world.height_field);
  EXPECT_EQ(sim.world.height_field->square_size(), 16.0f);
  ASSERT_TRUE(sim.world.area);
  EXPECT_EQ(*sim.world.area, (bv_game::world::Area{-100, -100, 200, 200}));
  EXPECT_EQ(sim.world.floor, -20.0f);
  EXPECT_EQ(sim.world.gravity, 30.0f);
  EXPECT_EQ(sim.mission_serial, 42u);

  // Both props with a shape become statics, the unnamed one too. Its "./" name is looked up in the
  // mission's folder, and the height of 10 shows that the tower was found there.
  ASSERT_EQ(sim.world.statics.size(), 2u);
  EXPECT_EQ(sim.world.statics[1].bounds.max.z, 10.0f);  // the mission folder's tower
  // The power-up and the boost each become a trigger with an entity of its own.
  ASSERT_EQ(sim.world.triggers.size(), 2u);
  EXPECT_EQ(sim.entities.entities().size(), 2u);
  EXPECT_EQ(sim.object_texts.size(), 2u);
  // A spawn point counts without a name; the name matters for its marker alone.
  EXPECT_EQ(sim.world.spawn_points, (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}}));

  const auto& markers = sim.world.markers;
  // Rock1, Red1 and Goal, stored under lower-case names.
  EXPECT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers.at("rock1"), sim.world.statics[0].bounds);
  // The rock's box starts at x = -1 and the prop stands at x = 10, so the marker holds the placed
  // box and starts at 9.
  EXPECT_EQ(markers.at("rock1").min, (Vec3{9, -1, 0}));
  // A spawn point or marker has no size, so its box has equal corners.
  EXPECT_EQ(markers.at("red1"), (bv_game::geom::Aabb{{1, 2, 3}, {1, 2, 3}}));
  EXPECT_EQ(markers.at("goal"), (bv_game::geom::Aabb{{7, 8, 9}, {7, 8, 9}}));
  // A marker without a position is left out, not put at the origin.
  EXPECT_FALSE(markers.contains("nowhere"));
  EXPECT_FALSE(markers.contains("pad"));  // trigger objects are not markers
}

TEST_F(GameBuild, EntityIdsStartAtTheGivenId) {
  auto sim = build(mission({node("PowerUp", "Pad", {{"def", "TestPowerup"}})}), 70);
  ASSERT_TRUE(sim);
  EXPECT_NE(sim->entities.get(bv_gameplay::entity::EntityId{70}), nullptr);
}

TEST_F(GameBuild, NoTerrainObjectMeansNoHeightField) {
  const auto sim = built(mission({node("Sky", "sky")}));
  EXPECT_FALSE(sim.world.height_field);
  EXPECT_FALSE(sim.world.area);
  // Compared with a fresh world, so the test holds if the default gravity changes.
  EXPECT_EQ(sim.world.gravity, bv_game::world::World().gravity);
}

TEST_F(GameBuild, SquareSizeFallsBackToEight) {
  struct Case {
    std::optional<const char*> text;
    float size;
  };
  // The first case leaves the field out and the second gives it empty; both fall back, as do zero,
  // negative sizes and words. Fractions are kept.
  const Case cases[] = {{std::nullopt, 8}, {"", 8}, {"0", 8}, {"-8", 8}, {"grass", 8}, {"16", 16}, {"12.5", 12.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("(absent)"));
    Pairs fields{{"terrain_file", "terrains/Arena.ter"}};
    if (c.text) fields.emplace_back("square_size", *c.text);
    const auto sim = built(mission({node("Terrain", "", fields)}));
    ASSERT_TRUE(sim.world.height_field);
    EXPECT_EQ(sim.world.height_field->square_size(), c.size);
  }
}

TEST_F(GameBuild, TerrainErrors) {
  // Taken from the parser itself, so the test asks that its message is passed on and does not fix
  // the wording.
  const auto parse_error = bv_assets::terrain::Terrain::parse(std::vector<std::uint8_t>{1, 2, 3}).error().text();
  struct Case {
    const char* file;
    std::string error;
  };
  // The message repeats the name as the mission spells it, with its own case and slashes.
  const Case cases[] = {
      {"Terrains\\Nope.TER", "terrain Terrains\\Nope.TER not found"},
      // Names may not leave the asset tree or the mission's folder.
      {"../outside.ter", "terrain ../outside.ter not found"},
      {"./../terrains/arena.ter", "terrain ./../terrains/arena.ter not found"},
      {"terrains/bad.ter", parse_error},
  };
  // The file really exists one level above the assets, so "not found" comes from the refusal to
  // leave the tree. The "./../" case likewise points from the mission's folder to a terrain that
  // is there.
  fx::write_terrain(root_.parent_path() / "outside.ter");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto sim = build(mission({node("Terrain", "", {{"terrain_file", c.file}})}));
    ASSERT_FALSE(sim);
    EXPECT_EQ(sim.error(), c.error);
  }
  // It lies outside the fixture's asset tree, so it is removed by hand.
  std::filesystem::remove(root_.parent_path() / "outside.ter");
  // A folder is found but cannot be read as a file.
  const auto folder = build(mission({node("Terrain", "", {{"terrain_file", "terrains"}})}));
  ASSERT_FALSE(folder);
  EXPECT_FALSE(folder.error().empty());
}

TEST_F(GameBuild, OnlyTheFirstTerrainAreaAndInfoCount) {
  // First means first in pre-order, so the terrain inside the group wins. Trying the second one
  // would fail the build, since its file is missing.
  const auto sim = built(mission({
      node("SimGroup", "g", {}, {node("Terrain", "", {{"terrain_file", "terrains/arena.ter"}})}),
      node("Terrain", "", {{"terrain_file", "missing.ter"}}),
      node("MissionArea", "", {{"area", "0 0 10 10"}}),
      node("MissionArea", "", {{"area", "0 0 20 20"}, {"floor", "5"}}),
      node("Info", "", {{"gravity", "2"}}),
      node("Info", "", {{"gravity", "3"}}),
  }));
  EXPECT_TRUE(sim.world.height_field);
  EXPECT_EQ(sim.world.area->width, 10.0f);
  // The first area has no floor, and the 5 of the second is not borrowed to fill the gap.
  EXPECT_EQ(sim.world.floor, bv_game::world::World().floor);
  EXPECT_EQ(sim.world.gravity, 2.0f);
}

TEST_F(GameBuild, AreaFloorAndGravityRules) {
  const bv_game::world::World fresh;
  struct Case {
    const char* what;
    std::vector<MissionNode> objects;
    bool area;
    float floor;
    float gravity;
  };
  // An area needs four words, but one that is no number does not reject it. An empty floor is
  // present and reads as 0, unlike a missing one, which keeps the default. Gravity counts only
  // above zero.
  const Case cases[] = {
      {"three numbers", {node("MissionArea", "", {{"area", "1 2 3"}})}, false, fresh.floor, fresh.gravity},
      {"four, one not a number", {node("MissionArea", "", {{"area", "1 x 3 4"}})}, true, fresh.floor, fresh.gravity},
      {"empty floor", {node("MissionArea", "", {{"floor", ""}})}, false, 0.0f, fresh.gravity},
      {"zero gravity", {node("Info", "", {{"gravity", "0"}})}, false, fresh.floor, fresh.gravity},
      {"negative gravity", {node("Info", "", {{"gravity", "-20"}})}, false, fresh.floor, fresh.gravity},
      {"gravity 30", {node("Info", "", {{"gravity", "30"}})}, false, fresh.floor, 30.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sim = built(mission(c.objects));
    EXPECT_EQ(sim.world.area.has_value(), c.area);
    EXPECT_EQ(sim.world.floor, c.floor);
    EXPECT_EQ(sim.world.gravity, c.gravity);
  }
}

TEST_F(GameBuild, PropsSharingAShapeShareOneCollisionShape) {
  std::vector<MissionNode> props;
  // Three spellings of one file; sharing fails if the cache goes by the text as written.
  const char* spellings[] = {"shapes/rock.dts", "SHAPES/ROCK.DTS", "Shapes/Rock.dts"};
  for (int i = 0; i < 10; ++i) {
    props.push_back(node("Prop", "", {{"shape", spellings[i % 3]}, {"position", std::to_string(i * 10) + " 0 0"}}));
  }
  // Unlike a missing terrain, a shape that is missing, empty or outside the tree does not fail the
  // build: the prop is dropped, and its name gives no marker.
  props.push_back(node("Prop", "Ghost", {{"shape", "shapes/missing.dts"}}));
  props.push_back(node("Prop", "Ghost2", {{"shape", "Shapes/Missing.DTS"}}));
  props.push_back(node("Prop", "Bare", {{"shape", ""}}));
  props.push_back(node("Prop", "Escape", {{"shape", "../game_build_rock.dts"}}));
  const auto sim = built(mission(std::move(props)));
  ASSERT_EQ(sim.world.statics.size(), 10u);
  for (const auto& s : sim.world.statics) EXPECT_EQ(s.shape, sim.world.statics[0].shape);
  // Ten statics hold ten references, so an eleventh would mean that something else still keeps the
  // shape alive.
  EXPECT_EQ(sim.world.statics[0].shape.use_count(), 10);  // the build's cache is gone
  EXPECT_TRUE(sim.world.markers.empty());
}

TEST_F(GameBuild, MarkerCollisions) {
  const auto sim = built(mission({
      node("SpawnPoint", "Base", {{"position", "1 0 0"}}),
      node("SpawnPoint", "base", {{"position", "2 0 0"}}),
      node("Marker", "tower", {{"position", "3 0 0"}}),
      node("Prop", "Tower", {{"shape", "shapes/rock.dts"}, {"position", "100 0 0"}}),
      node("Marker", "TOWER", {{"position", "4 0 0"}}),
      node("Marker", "BASE", {{"position", "5 0 0"}}),
  }));
  EXPECT_EQ(sim.world.spawn_points.size(), 2u);
  // Among points the first name wins: the second spawn point and the later marker do not move
  // "base" from x = 1.
  EXPECT_EQ(sim.world.markers.at("base").min, (Vec3{1, 0, 0}));
  // A prop takes the name whatever the order: it replaces the marker before it and is not replaced
  // by the one after.
  EXPECT_EQ(sim.world.markers.at("tower"), sim.world.statics[0].bounds);
}

}  // namespace
