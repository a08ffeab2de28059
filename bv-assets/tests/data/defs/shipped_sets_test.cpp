// The program's own definition files: the nine sets read and declare, in the engine's order,
// with the records each file is meant to hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/client.hpp"
#include "bv_assets/data/defs/defset.hpp"

namespace bv_assets::data::defs {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = BV_SOURCE_DIR "/assets";

struct ShippedSet {
  const char* name;
  std::map<std::string, std::size_t> classes;  // records per class
};

// In the order the engine declares them.
const std::vector<ShippedSet> kSets{
    {"sounds", {{"SoundDescDef", 12}, {"SoundDef", 34}}},
    {"cameras", {{"CameraDef", 1}, {"TankCameraDef", 1}}},
    {"markers", {{"MarkerDef", 2}}},
    {"effects", {{"ExplosionDef", 16}, {"ParticleDef", 4}, {"EmitterDef", 4}}},
    {"weapons", {{"ReticleDef", 8}, {"ProjectileDef", 11}}},
    {"pickups", {{"PowerUpDef", 5}}},
    {"map_objects", {{"BoostDef", 4}, {"VolcanoDef", 1}, {"FlagDef", 1}}},
    {"ai", {{"TankAiDef", 14}}},
    {"tanks", {{"TankFxDef", 3}, {"TankMiscDef", 1}, {"TankDef", 18}}},
};

TEST(ShippedSets, EachFileHoldsItsRecordsAndDeclares) {
  DefSet table;
  std::size_t expected_entries = 0;
  std::size_t drivers = 0;
  for (const ShippedSet& set : kSets) {
    SCOPED_TRACE(set.name);
    const auto defs = load_file(kRoot, set.name);
    ASSERT_TRUE(defs) << defs.error();
    std::map<std::string, std::size_t> classes;
    for (const Def& def : *defs) {
      ++classes[std::string(def.class_name())];
      EXPECT_FALSE(def.name().empty());
      EXPECT_TRUE(table.declare_def(def)) << def.name();
    }
    EXPECT_EQ(classes, set.classes);
    for (const auto& [cls, count] : classes) {
      expected_entries += count;
      if (cls == "TankAiDef") drivers = count;
    }
  }
  // Shipped names are unique, so every record is its own entry: 140 in all.
  EXPECT_EQ(expected_entries, 140u);
  EXPECT_EQ(table.size(), expected_entries);

  // A second round after a reset updates the typed records in place; only the drivers, which
  // are instances, add entries again.
  table.keep_all();
  table.delete_defs();
  for (const ShippedSet& set : kSets) {
    const auto defs = load_file(kRoot, set.name);
    ASSERT_TRUE(defs) << defs.error();
    for (const Def& def : *defs) table.declare_def(def);
  }
  EXPECT_EQ(table.size(), expected_entries + drivers);
}

TEST(ShippedSets, SoundsFileHoldsTheClientLists) {
  const auto interface = load_client_file(kRoot, "interface");
  ASSERT_TRUE(interface) << interface.error();
  std::vector<std::string> names;
  std::size_t descs = 0;
  for (const ClientObject& object : *interface) {
    names.push_back(object.name());
    if (std::holds_alternative<ClientSoundDesc>(object.value)) ++descs;
  }
  EXPECT_EQ(descs, 3u);
  EXPECT_EQ(names, (std::vector<std::string>{"AudioGui", "AudioMessage", "AudioMusic",
                                             "AudioButtonOver", "AudioButtonDown", "AudioTickToc",
                                             "SPSurvival", "SPExtra", "SPQuick", "SPCount1",
                                             "SPCount2", "SPBonus"}));
  const auto music = load_music(kRoot);
  ASSERT_TRUE(music) << music.error();
  names.clear();
  for (const ClientObject& track : *music) {
    ASSERT_TRUE(std::holds_alternative<MusicDef>(track.value));
    EXPECT_EQ(std::get<MusicDef>(track.value).num_moods->text(), "1");
    names.push_back(track.name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Lush", "Spooky", "Frantic", "Lunar"}));
}

TEST(ShippedSets, PickupsWeaponRollHasFiveRows) {
  const auto weapons = load_weapons(kRoot);
  ASSERT_TRUE(weapons) << weapons.error();
  EXPECT_EQ(weapons->size(), 5u);
}

}  // namespace
}  // namespace bv_assets::data::defs
