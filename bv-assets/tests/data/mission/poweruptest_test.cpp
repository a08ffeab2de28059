// The program's own test map missions/poweruptest.ron and its terrain file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/defset.hpp"
#include "bv_assets/data/mission.hpp"
#include "bv_assets/terrain.hpp"

namespace bm = bv_assets::data::mission;
namespace bd = bv_assets::data::defs;
using bv_assets::mission::SceneObject;

namespace {

namespace fs = std::filesystem;

const fs::path kAssets = BV_SOURCE_DIR "/assets";
const fs::path kMission = kAssets / "missions/poweruptest.ron";
// Read by the terrain test, and also written by it when BV_WRITE_ASSETS is 1.
const fs::path kTerrain = kAssets / "missions/poweruptest.ter";

// Binary mode keeps the bytes as they are on disk, with no line end conversion, which the exact
// comparisons below depend on. A file that cannot be opened reads as an empty string, so it shows
// up as a mismatch and not as an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The header of a file: its leading comment lines without "// ".
std::string header_of(const std::string& text) {
  std::string header;
  std::size_t at = 0;
  bool first = true;
  while (text.compare(at, 2, "//") == 0) {
    const std::size_t end = text.find('\n', at);
    // Cuts out what stands between the slashes and the line end. For "// ab" at 0 the newline is
    // at 5, so substr(2, 3) gives " ab" and the erase leaves "ab". Only one character goes, so
    // deeper indentation survives.
    std::string line = text.substr(at + 2, end - at - 2);
    if (!line.empty()) line.erase(0, 1);
    // The newline goes in front of each line but the first, so the header ends without one.
    header += (first ? "" : "\n") + line;
    first = false;
    at = end + 1;
  }
  return header;
}

// Loads the mission afresh for each test and offers it in two forms: the typed records in
// `mission` and the generic scene objects in `scene`, with a flat list of pointers to the latter
// for searching.
class PowerupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto read = bm::load(kMission);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
    // loaded mission.
    ASSERT_TRUE(read) << read.error();
    mission = std::move(*read);
    // The scene must be in its final place before the loop takes addresses into it. Changing
    // `scene` afterwards could leave the pointers in `nodes` dangling.
    scene = mission.scene_objects(bm::applies_at_run_time);
    for (const SceneObject& top : scene) {
      for (const SceneObject* node : top.walk()) nodes.push_back(node);
    }
  }
  // Gives the first node of that name in walk order, or null. The tests therefore assert the
  // pointer before they use it.
  const SceneObject* find(std::string_view name) const {
    for (const SceneObject* node : nodes) {
      if (node->name == name) return node;
    }
    return nullptr;
  }
  bm::Mission mission;
  std::vector<SceneObject> scene;
  std::vector<const SceneObject*> nodes;
};

// Reads the file, writes the parsed mission out under the file's own header and expects the same
// bytes. A hand edit that changes only spacing, or leaves out something the writer puts in, fails
// here although the map still loads.
TEST_F(PowerupTest, FileIsInTheWritersOwnForm) {
  const std::string text = read_file(kMission);
  const auto written = bv_assets::data::to_ron(header_of(text), mission);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, text);
}

TEST_F(PowerupTest, HoldsTheObjectsOfTheMap) {
  ASSERT_EQ(scene.size(), 1u);
  EXPECT_EQ(scene[0].name, "MissionGroup");
  EXPECT_EQ(scene[0].get("music_track"), "Lush");
  EXPECT_TRUE(mission.conditional.empty());
  std::map<std::string, int> classes;
  for (const SceneObject* node : nodes) ++classes[node->class_name];
  // The maps are compared whole, so an object of a class not listed fails just as a wrong count
  // does.
  EXPECT_EQ(classes, (std::map<std::string, int>{{"Group", 5},
                                                 {"Info", 2},
                                                 {"MissionArea", 1},
                                                 {"Sky", 1},
                                                 {"Sun", 1},
                                                 {"Terrain", 1},
                                                 {"SpawnPoint", 8},
                                                 {"PowerUp", 9},
                                                 {"Boost", 4},
                                                 {"Prop", 4}}));
  for (const SceneObject* node : nodes) {
    if (node->class_name == "PowerUp" || node->class_name == "Boost") {
      EXPECT_EQ(node->get("scale"), "1 1 1") << node->name;
      EXPECT_EQ(node->get("light_boost"), "0") << node->name;
      EXPECT_FALSE(node->parent) << node->name;
    }
  }
  const SceneObject* first_pad = find("PupSpeedy");
  ASSERT_TRUE(first_pad);
  EXPECT_EQ(first_pad->get("position"), "-50 -40 100");
  EXPECT_EQ(first_pad->get("def"), "PT_Speedy");

  const SceneObject* info = find("MissionInfo");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->get("display_name"), "Power-up Test");
  const SceneObject* area = find("MissionArea");
  ASSERT_TRUE(area);
  EXPECT_EQ(area->get("area"), "-128 -128 256 256");
  EXPECT_EQ(area->get("floor"), "95");
  EXPECT_EQ(area->get("locked"), "false");

  const SceneObject* practice = find("PracticeBall");
  ASSERT_TRUE(practice);
  // Guards the index: exactly one child, the start point of the ball.
  ASSERT_EQ(practice->children.size(), 1u);
  EXPECT_EQ(practice->children[0].name, "PracticeBallStart");
  EXPECT_EQ(practice->children[0].get("position"), "0 0 101");
  EXPECT_EQ(practice->children[0].get("rotation"), "1 0 0 0");

  int props = 0;
  for (const SceneObject* node : nodes) {
    if (node->class_name != "Prop") continue;
    ++props;
    EXPECT_EQ(node->get("shape"), "models/props/dev/devbox.dts");
    EXPECT_EQ(node->get("tree_lighting"), "0");
  }
  EXPECT_EQ(props, 4);
}

// Finds both team groups by name and checks their points. The first points mirror each other
// across y, at -80 and 80, and differ by 180 in the last value of the rotation.
TEST_F(PowerupTest, TeamSpawnGroupsHoldFourPointsEach) {
  const SceneObject* all = find("PlayerDropPoints");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->children.size(), 2u);
  struct Team {
    const char* group;
    const char* first_position;
    const char* first_rotation;
  };
  for (const Team& team : {Team{"GreenPlayerDropPoints", "-36 -80 100", "0 0 1 0"},
                           Team{"BluePlayerDropPoints", "-36 80 100", "0 0 1 180"}}) {
    const SceneObject* group = find(team.group);
    ASSERT_TRUE(group) << team.group;
    ASSERT_EQ(group->children.size(), 4u);
    EXPECT_EQ(group->children[0].get("position"), team.first_position);
    EXPECT_EQ(group->children[0].get("rotation"), team.first_rotation);
    for (const SceneObject& point : group->children) {
      EXPECT_EQ(point.class_name, "SpawnPoint");
      EXPECT_EQ(point.get("def"), "SpawnSphereMarker");
      EXPECT_EQ(point.fields.size(), 11u);  // the ten values and locked "false"
      EXPECT_EQ(point.get("locked"), "false");
    }
  }
}

// Looks at the typed records and not at the scene objects, so it can tell an unset value from an
// empty one and see each number in its own spelling, trailing zeros included.
TEST_F(PowerupTest, SkySunAndTerrainValues) {
  // Both steps rely on the first object being the root group: std::get throws if it holds another
  // kind.
  const auto& top = std::get<bm::Group>(mission.objects[0].value).children;
  const bm::Sky* sky = nullptr;
  const bm::Sun* sun = nullptr;
  const bm::Terrain* terrain = nullptr;
  // Only the direct children are searched, so these three must not be moved into a nested group. A
  // later object of the same kind would replace the earlier one.
  for (const auto& object : top) {
    if (const auto* s = std::get_if<bm::Sky>(&object.value)) sky = s;
    if (const auto* s = std::get_if<bm::Sun>(&object.value)) sun = s;
    if (const auto* t = std::get_if<bm::Terrain>(&object.value)) terrain = t;
  }
  // Stops the test before any of the three pointers is followed.
  ASSERT_TRUE(sky && sun && terrain);
  EXPECT_EQ(sky->material_list, "sky/sky_day.dml");
  EXPECT_EQ(sky->visible_distance->text(), "1000");
  EXPECT_EQ(sky->fog_distance->text(), "300");
  EXPECT_EQ(sky->fog_volume_color2->at(0).text(), "128.000000");
  EXPECT_EQ(sky->cloud_speed3->text(), "0.0003");
  EXPECT_EQ(sky->locked, "true");
  EXPECT_FALSE(sky->sky_sprites);
  EXPECT_EQ(bv_assets::data::to_fields(*sky).size(), 26u);  // all but sky_sprites
  EXPECT_TRUE(sun->name.empty());
  EXPECT_EQ(sun->direction->at(2).text(), "-0.57735");
  EXPECT_EQ(sun->color->at(1).text(), "0.985000");
  EXPECT_EQ(sun->ambient->at(0).text(), "0.500000");
  EXPECT_EQ(sun->locked, "true");
  EXPECT_EQ(terrain->terrain_file, "missions/poweruptest.ter");
  // Present but empty, unlike macro_texture on the next line, which must not be set at all.
  EXPECT_EQ(terrain->detail_texture, "");
  EXPECT_FALSE(terrain->macro_texture);
  // Two to the power of 7 is 128, the side of the grid that flat_grid builds.
  EXPECT_EQ(terrain->block_shift->text(), "7");
}

// Builds one table of definitions as a game would see it, then looks up the name each object gives
// and checks that the definition is of the class its object needs.
TEST_F(PowerupTest, EveryDefinitionNameResolves) {
  // The built-in sets in the engine's order, then the mission's own definitions.
  bd::DefSet table;
  for (const char* set : {"sounds", "cameras", "markers", "effects", "weapons", "pickups",
                          "map_objects", "ai", "tanks"}) {
    const auto defs = bd::load_file(kAssets, set);
    if (!defs) continue;  // a set not yet in the tree is checked by its own tests
    for (const bd::Def& def : *defs) table.declare_def(def);
  }
  // Unlike the built-in sets, whose result is not looked at, each definition of the mission has to
  // be accepted by the table that already holds them.
  for (const bd::Def& def : mission.defs) ASSERT_TRUE(table.declare_def(def)) << def.name();
  ASSERT_EQ(mission.defs.size(), 8u);
  EXPECT_EQ(mission.defs[0].class_name(), "FlagDef");
  for (std::size_t i = 1; i < mission.defs.size(); ++i) {
    EXPECT_EQ(mission.defs[i].class_name(), "PowerUpDef");
  }

  // Which class of definition each class of object may name. An object of another class that names
  // a definition makes at() throw, so a new kind has to be entered here.
  const std::map<std::string, std::string> class_of_object{
      {"PowerUp", "PowerUpDef"}, {"Boost", "BoostDef"}, {"SpawnPoint", "MarkerDef"}};
  int resolved = 0;
  for (const SceneObject* node : nodes) {
    const auto def = node->get("def");
    if (!def) continue;
    const auto entry = table.get(*def);
    const bool markers_loaded = fs::exists(kAssets / "data/markers.ron");
    // Spawn points name a marker, so they can only be looked up when the marker set is in the
    // tree.
    if (node->class_name == "SpawnPoint" && !markers_loaded) continue;
    ASSERT_TRUE(entry) << node->name << " names " << *def;
    EXPECT_EQ(entry->class_name, class_of_object.at(node->class_name)) << *def;
    ++resolved;
  }
  // The 9 power-ups and 4 boosts make 13. With the markers loaded the 8 spawn points bring it to
  // 21. The lower bound holds in both cases and keeps the loop from passing because nothing was
  // looked up.
  EXPECT_GE(resolved, 13);

  // The cartridge pads run from TestPowerup with their own timing and behaviour.
  const auto speedy = table.get("PT_Speedy");
  EXPECT_EQ(speedy->get("shape"), "models/items/powerup.dts");
  EXPECT_EQ(speedy->get("starts_on"), "1");
  EXPECT_EQ(speedy->get("min_off_ms"), "3000");
  EXPECT_EQ(speedy->get("test_projectile"), "SpeedyProjectile");
  EXPECT_EQ(table.get("PT_Heal")->get("kind"), "health");
  EXPECT_EQ(table.get("PracticeBallData")->get("practice"), "1");
}

// The flat grid the map stands on: 128 by 128 samples at 100 m (3200 / 32), all of them the
// development grid's picture (a terrain without a material draws black).
// BV_WRITE_ASSETS=1 writes the file from this definition.
bv_assets::terrain::Terrain flat_grid() {
  bv_assets::terrain::Terrain t;
  t.block_shift = 7;
  t.heights.assign(128 * 128, 3200);
  // Each sample holds index 0, which is the slot that the name and the alpha map below fill.
  t.materials.assign(128 * 128, 0);
  t.names[0] = "terrain/dev/devgrid.png";
  // One byte for each of the 16384 samples, as with the heights and materials.
  t.alpha[0] = std::vector<std::uint8_t>(128 * 128, 255);
  return t;
}

// Compares the terrain file with the bytes made from flat_grid, then parses those bytes again.
// With the variable set to "1" the file is rewritten first, so that run compares what it has just
// written; otherwise the file in the tree is left alone.
TEST(PowerupTestTerrain, ShippedFileIsTheFlatGrid) {
  const auto bytes = flat_grid().to_bytes();
  ASSERT_TRUE(bytes) << bytes.error();
  const char* write = std::getenv("BV_WRITE_ASSETS");
  if (write != nullptr && std::string_view(write) == "1") {
    // The stream must be closed before the file is read back, and the end of this block does that.
    std::ofstream out(kTerrain, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }
  const std::string file = read_file(kTerrain);
  // Has to come before std::equal, which takes its length from `bytes` alone and would run past
  // the end of a shorter file.
  ASSERT_EQ(file.size(), bytes->size());
  // The cast matters where char is signed: a byte of 255 would read as -1 there and never match.
  EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), file.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  const auto parsed = bv_assets::terrain::Terrain::parse(*bytes);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->size(), 128u);
  // Any sample would do on a flat grid: 3200 / 32 is 100.
  EXPECT_FLOAT_EQ(parsed->height(5, 77), 100.0f);
}

}  // namespace
