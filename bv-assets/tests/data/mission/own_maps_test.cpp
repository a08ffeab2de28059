// The program's own five maps (missions/bv*.ron, made by tools/content/visuals.sh): what each
// holds and where its fixed pieces stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bv_assets/data/mission.hpp"

namespace bm = bv_assets::data::mission;

namespace {

namespace fs = std::filesystem;

// BV_SOURCE_DIR must expand to a string literal, because the path is joined to it by literal
// concatenation at compile time.
const fs::path kMissions = BV_SOURCE_DIR "/assets/missions";

// What one walk of a mission's object tree gathers. The pointers look into the loaded mission and
// own nothing, so that mission must outlive this struct. Where a kind occurs twice the later
// object replaces the pointer, which is why the test also checks that each of those counts is 1.
struct Counts {
  int groups = 0, infos = 0, areas = 0, skies = 0, suns = 0, terrains = 0;
  int spawns = 0, power_ups = 0, boosts = 0, props = 0, trees = 0, wisps = 0, others = 0;
  std::vector<std::string> named_props;
  std::vector<const bm::SpawnPoint*> first_spawns;  // first of each spawn group
  const bm::Info* info = nullptr;
  const bm::MissionArea* area = nullptr;
  const bm::Sky* sky = nullptr;
  const bm::Terrain* terrain = nullptr;
  const bm::Group* root = nullptr;
};

// Walks the tree depth first in file order and adds to the tallies in place, so one Counts can
// collect across the recursion. Each object falls into one branch of the chain. A group is counted
// before its children, and the caller's own root group is not counted, since only its children are
// passed in.
void count(const std::vector<bm::MissionObject>& objects, Counts& c) {
  for (const bm::MissionObject& o : objects) {
    if (const auto* g = std::get_if<bm::Group>(&o.value)) {
      ++c.groups;
      if (!g->children.empty()) {
        // Only a group whose first child is a spawn point adds an entry. Groups that are empty or
        // begin with another kind add none, so the entries stand in the file order of the spawn
        // groups.
        if (const auto* s = std::get_if<bm::SpawnPoint>(&g->children.front().value)) c.first_spawns.push_back(s);
      }
      count(g->children, c);
    } else if (const auto* i = std::get_if<bm::Info>(&o.value)) {
      ++c.infos;
      c.info = i;
    } else if (const auto* a = std::get_if<bm::MissionArea>(&o.value)) {
      ++c.areas;
      c.area = a;
    } else if (const auto* s = std::get_if<bm::Sky>(&o.value)) {
      ++c.skies;
      c.sky = s;
    } else if (std::holds_alternative<bm::Sun>(o.value)) {
      ++c.suns;
    } else if (const auto* t = std::get_if<bm::Terrain>(&o.value)) {
      ++c.terrains;
      c.terrain = t;
    } else if (std::holds_alternative<bm::SpawnPoint>(o.value)) {
      ++c.spawns;
    } else if (std::holds_alternative<bm::PowerUp>(o.value)) {
      ++c.power_ups;
    } else if (std::holds_alternative<bm::Boost>(o.value)) {
      ++c.boosts;
    } else if (const auto* p = std::get_if<bm::Prop>(&o.value)) {
      ++c.props;
      // A tree is still a prop: it raises both tallies. For bv1_5 that means 31 of the 101 props
      // are trees, not 132 objects. An absent value and any text other than "1" leave the tree
      // tally alone.
      if (p->tree_lighting && p->tree_lighting->text() == "1") ++c.trees;
      // Names are kept in walk order with repeats, so bv2_5 lists "Lintel" twice.
      if (!p->name.empty()) c.named_props.push_back(p->name);
    } else if (const auto* g2 = std::get_if<bv_assets::data::Generic>(&o.value)) {
      (g2->class_name == "Wisp" ? c.wisps : c.others)++;
    } else {
      ++c.others;
    }
  }
}

// Joins the numbers as they are spelled in the file, so a comparison also notices a changed
// spelling such as "0.450" for "0.45".
std::string text(const bv_assets::data::Vec4& v) {
  return v[0].text() + " " + v[1].text() + " " + v[2].text() + " " + v[3].text();
}
std::string text(const bv_assets::data::Vec3& v) { return v[0].text() + " " + v[1].text() + " " + v[2].text(); }

// One row of the table for one map. The rows are filled by position, so a new member must be added
// at the same place in each row. An empty gravity stands for a map that sets none.
struct Expected {
  std::string id, display, music, area, floor, gravity;
  // Five counts in a row share one type, so the compiler cannot notice two of them swapped in a
  // table row.
  int power_ups, boosts, props, trees, wisps;
  std::vector<std::string> named;
  std::string green, blue;  // first spawn point of each team
  std::string sky, detail;
};

const std::vector<Expected> kExpected = {
    {"bv1_5", "The Neverending Stream", "Lush", "-184 -184 368 368", "95", "", 13, 6, 101, 31, 0, {},
     "-119.5267 -58.8583 115.0185", "114.0535 68.9961 115.6984", "sky/sky_day.dml", "terrain/detail/detail1.png"},
    {"bv2_5", "Night of the Living Brains", "Spooky", "-150 -150 300 300", "95", "", 11, 4, 149, 54, 0,
     {"CircleStone", "DoorSouth", "Lintel", "DoorNorth", "Lintel"}, "-76.9512 -89.034 113.9425",
     "76.9512 89.034 113.9425", "sky/skyblue.dml", "terrain/detail/detail1.png"},
    {"bv3_5", "The Dark Cortex", "Frantic", "-200 -200 400 400", "90", "", 12, 4, 65, 0, 9,
     {"DarkTower", "FighterWreck", "ValleyGate"}, "-151.5295 -112.8864 101.0018", "-151.5295 112.8864 109.086",
     "sky/darkcortex.dml", "terrain/detail/detail1.png"},
    {"bv4_1", "Lunar Lobe", "Lunar", "-216 -216 432 432", "90", "0.45", 10, 4, 233, 0, 0,
     {"LandingPad", "Lander", "BaseModule", "WreckEngine", "WreckTank", "WreckNose", "WreckSphere1", "WreckSphere2"},
     "-179.0634 -126.6363 114.0851", "184.0004 146.8408 115.9919", "sky/moon.dml", "terrain/detail/moon_detail.png"},
    {"bv4_2", "Cortex Craters", "Lunar", "-208 -208 416 416", "90", "0.45", 10, 4, 104, 0, 0,
     {"LandingPad", "Lander", "BaseModule"}, "-167.3834 -145.6363 108.2964", "132.6282 123.2516 110.8402",
     "sky/moon.dml", "terrain/detail/moon_detail.png"},
};

// The id leads to the file name, the terrain names and the header line, so a row and its files
// must agree on it. A failed ASSERT leaves the whole test, and the maps after it in the table are
// then not checked.
TEST(OwnMaps, EachMapHoldsWhatItsTableSays) {
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.id);
    const fs::path file = kMissions / (e.id + ".ron");
    const auto mission = bm::load(file);
    ASSERT_TRUE(mission.has_value()) << mission.error();
    // The whole map hangs from one root group, which makes front() below valid.
    ASSERT_EQ(mission->objects.size(), 1u);
    EXPECT_TRUE(mission->conditional.empty());
    const auto* root = std::get_if<bm::Group>(&mission->objects.front().value);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "MissionGroup");
    EXPECT_EQ(root->music_track, e.music);

    Counts c;
    count(root->children, c);
    // The root is left out because the walk starts at its children; with it there would be four.
    EXPECT_EQ(c.groups, 3);
    EXPECT_EQ(c.infos, 1);
    EXPECT_EQ(c.areas, 1);
    EXPECT_EQ(c.skies, 1);
    EXPECT_EQ(c.suns, 1);
    EXPECT_EQ(c.terrains, 1);
    EXPECT_EQ(c.spawns, 16);
    EXPECT_EQ(c.power_ups, e.power_ups);
    EXPECT_EQ(c.boosts, e.boosts);
    EXPECT_EQ(c.props, e.props);
    EXPECT_EQ(c.trees, e.trees);
    EXPECT_EQ(c.wisps, e.wisps);
    // Any object of a kind that has no tally of its own lands here and fails the map.
    EXPECT_EQ(c.others, 0);
    EXPECT_EQ(c.named_props, e.named);

    ASSERT_NE(c.info, nullptr);
    EXPECT_EQ(c.info->display_name, e.display);
    EXPECT_EQ(c.info->gravity ? c.info->gravity->text() : "", e.gravity);
    ASSERT_NE(c.area, nullptr);
    EXPECT_EQ(text(*c.area->area), e.area);
    EXPECT_EQ(c.area->floor->text(), e.floor);
    // Needed before the two indexes below. The first entry is compared with green and the second
    // with blue, so the green group has to come first in the file.
    ASSERT_EQ(c.first_spawns.size(), 2u);
    EXPECT_EQ(text(*c.first_spawns[0]->position), e.green);
    EXPECT_EQ(text(*c.first_spawns[1]->position), e.blue);
    EXPECT_EQ(c.sky->material_list, e.sky);
    EXPECT_EQ(c.terrain->terrain_file, "missions/" + e.id + ".ter");
    EXPECT_EQ(c.terrain->macro_texture, "missions/" + e.id + "_macro.png");
    EXPECT_EQ(c.terrain->detail_texture, e.detail);

    // The header names the map as generated.
    std::ifstream in(file);
    std::string first;
    std::getline(in, first);
    std::string upper = e.id;
    // For "bv4_1" this gives "BV4_1", so the expected first line reads "// Mission BV4_1, OpenBV's
    // own map: generated."
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) { return ch == '_' ? '_' : static_cast<char>(std::toupper(ch)); });
    EXPECT_EQ(first, "// Mission " + upper + ", OpenBV's own map: generated.");
  }
}

// The two maps with a boost record of their own declare it as a direction-overriding child
// of "Boost1".
TEST(OwnMaps, LeapAndJumpBoostsAreDeclaredByTheirMaps) {
  struct Case {
    std::string id, name, velocity;
  };
  for (const Case& k : {Case{"bv1_5", "LeapBoost", "40"}, Case{"bv3_5", "JumpBoost", "34"}}) {
    SCOPED_TRACE(k.id);
    const auto mission = bm::load(kMissions / (k.id + ".ron"));
    ASSERT_TRUE(mission.has_value());
    // Exactly one definition is wanted, so a second one added to the map fails here, and front()
    // has an element to give.
    ASSERT_EQ(mission->defs.size(), 1u);
    const auto* boost = std::get_if<bv_assets::data::defs::BoostDef>(&mission->defs.front().value);
    ASSERT_NE(boost, nullptr);
    EXPECT_EQ(boost->name, k.name);
    EXPECT_EQ(boost->parent, "Boost1");
    EXPECT_EQ(boost->kind, "overridedir");
    EXPECT_EQ(boost->velocity1->text(), k.velocity);
  }
}

}  // namespace
