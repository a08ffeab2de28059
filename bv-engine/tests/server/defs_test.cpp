/*
 * Checks how definition, weapon and campaign files become the host's store and tables. Loading a
 * set or declaring a record changes the definition store, and sound records are also passed to the
 * audio object. refresh() then builds the data tables from the store and the weapon list and logs
 * what does not fit. Unreadable files are logged with "data file: " and bad content with "data: ",
 * which the tests use to tell the two apart.
 */
#include "bv_engine/server/defs.hpp"

#include <gtest/gtest.h>

#include "server/fixture.hpp"

namespace bv_engine::server::defs {
namespace {

using testing::Hosted;
using testing::write_text;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Goes in front of each file the tests write. In RON, implicit_some lets an optional field be
// written as its bare value instead of Some(...).
constexpr std::string_view kHeader = "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n";

class DefUpload : public Hosted {};

class DefUploadEmptyTree : public Hosted {
 protected:
  // Replaces the base setup, so the tree has a missions directory but no data directory.
  void SetUp() override { make_host(false); }
};

TEST_F(DefUpload, OnlyTheNineSetsLoad) {
  struct Case {
    const char* name;
    bool loads;
  };
  // A path is refused just like an unknown or empty name; only the name of a set selects a file.
  for (const auto& c : std::initializer_list<Case>{{"Tanks", true}, {"missions", false}, {"", false}, {"../data/tanks", false}}) {
    // Comparing the store size before and after shows that a refused name also leaves the store
    // unchanged.
    const auto before = host().defs.size();
    EXPECT_EQ(load_server_set(host().defs, host().audio.get(), host().fs.root(), host().log, c.name), c.loads)
        << c.name;
    EXPECT_EQ(host().defs.size() > before, c.loads) << c.name;
  }
  EXPECT_TRUE(host().defs.get("LightTank"));
}

TEST_F(DefUploadEmptyTree, EverySetIsInTheManifestAndEachMissingFileLoggedOnce) {
  load_server_data(host());
  // The manifest lists the sets in the order of kServerSets even though none of their files could
  // be read.
  EXPECT_EQ(outside->manifest, (std::vector<std::string>(kServerSets.begin(), kServerSets.end())));
  const auto lines = errors();
  // The exact count matters: a file that was tried twice would add a line.
  ASSERT_EQ(lines.size(), 10u);
  for (const auto& line : lines) EXPECT_TRUE(line.starts_with("data file: ")) << line;
  EXPECT_TRUE(host().data.tanks.defs.empty());
  EXPECT_TRUE(host().weapons.empty());
}

TEST_F(DefUpload, OwnDataBuildsCleanTables) {
  load_server_data(host());
  // The message is evaluated only when the check fails, so front() is not reached on an empty
  // list.
  EXPECT_TRUE(errors().empty()) << errors().front();
  EXPECT_TRUE(host().data.tanks.find("HeavyTank"));
  EXPECT_FALSE(host().weapons.empty());
}

TEST_F(DefUpload, SoundRecordsReachTheAudioAsTheStoreHoldsThem) {
  const Pairs file{{"file", "a.ogg"}};
  EXPECT_TRUE(declare(host().defs, host().audio.get(), "SoundDef", "Boom", std::nullopt, true, file));
  // The second declaration carries only the volume. The audio must still receive the file as well,
  // because it is given the merged record from the store and not the fields of this call.
  EXPECT_TRUE(declare(host().defs, host().audio.get(), "SoundDef", "Boom", std::nullopt, true, {{"volume", "0.5"}}));
  ASSERT_EQ(audio->objects.size(), 2u);
  EXPECT_EQ(std::get<1>(audio->objects[1]), "Boom");
  EXPECT_EQ(std::get<2>(audio->objects[1]), (Pairs{{"file", "a.ogg"}, {"volume", "0.5"}}));  // merged

  EXPECT_TRUE(declare(host().defs, host().audio.get(), "TankDef", "Heavy", std::nullopt, true, {}));
  EXPECT_FALSE(declare(host().defs, host().audio.get(), "SoundDef", "Heavy", std::nullopt, true, file));  // held by another class
  EXPECT_TRUE(declare(host().defs, host().audio.get(), "musicdef", "Theme", std::nullopt, true, file));
  // Two sounds plus the music record make three. The tank and the refused "Heavy" sound must not
  // reach the audio, while "musicdef" counts despite its lower case.
  ASSERT_EQ(audio->objects.size(), 3u);
  EXPECT_EQ(std::get<1>(audio->objects[2]), "Theme");
}

TEST_F(DefUpload, DeclareFlagOfEachClass) {
  // A typed record of every class but TankAiDef updates in place; TankAiDef adds.
  for (std::size_t i = 0; i < bv_assets::data::defs::Def::other_index; ++i) {
    const auto cls = bv_assets::data::defs::Def::case_names[i];
    // Each class gets its own name, since a name already held by another class would be refused.
    // The datablock flag is the one the class itself reports.
    const auto def = bv_assets::data::defs::Def::from_fields(cls, fmt::format("X{}", i), std::nullopt,
                                                             bv_assets::data::defs::Def::case_datablock(i), {});
    EXPECT_EQ(def.datablock(), i != bv_assets::data::defs::Def::tank_ai_index) << cls;
    const auto before = host().defs.size();
    declare_def(host().defs, host().audio.get(), def);
    declare_def(host().defs, host().audio.get(), def);
    // Two declarations of one name grow the store by 1 when the second updates the first, and by 2
    // for TankAiDef, where each adds a record.
    EXPECT_EQ(host().defs.size() - before, def.datablock() ? 1u : 2u) << cls;
  }
}

TEST_F(DefUpload, WeaponWeights) {
  write_text(root() / "data" / "pickups.ron",
             std::string(kHeader) + "(pickups: [], weapons: [(projectile: \"A\", sound: \"S\"), "
                                    "(projectile: \"B\", sound: \"S\", weight: 0)])\n");
  host().weapons = load_weapons(host().fs.root(), host().log);
  ASSERT_EQ(host().weapons.size(), 2u);
  // A weight that is left out counts as 1, while a written 0 stays 0 and is not taken for a
  // missing value.
  EXPECT_EQ(host().weapons[0].weight, 1u);
  EXPECT_EQ(host().weapons[1].weight, 0u);
  write_text(root() / "data" / "pickups.ron", "not a file");
  host().weapons = load_weapons(host().fs.root(), host().log);
  // An unreadable file gives an empty list and one log line; no weapons from the earlier load are
  // kept.
  EXPECT_TRUE(host().weapons.empty());
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(errors()[0].starts_with("data file: "));
}

TEST_F(DefUpload, DataErrorsAreLoggedWhenTheyFirstAppear) {
  // The weapon names a projectile that no definition provides, which gives one data error on each
  // refresh. The second refresh must not log it again.
  host().weapons = {{"NoSuchProjectile", "", 1}};
  refresh(host().defs, host().weapons, host().data, host().log);
  refresh(host().defs, host().weapons, host().data, host().log);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_TRUE(errors()[0].starts_with("data: ")) << errors()[0];
  host().weapons.clear();
  // A refresh without the error makes it count as new when it comes back, so the log ends with two
  // lines.
  refresh(host().defs, host().weapons, host().data, host().log);
  host().weapons = {{"NoSuchProjectile", "", 1}};
  refresh(host().defs, host().weapons, host().data, host().log);
  EXPECT_EQ(errors().size(), 2u);  // gone and back: logged again
}

// The rest is pasted directly after the name, so it must start with a comma. The trailing comma
// lets several levels be joined with +.
std::string level(std::string_view name, std::string_view rest = "") {
  return fmt::format("(name: \"{}\"{}),\n", name, rest);
}

// Overwrites the campaign file in the tree and returns the table read back from it.
std::vector<bv_shell::solo::SpLevel> campaign(std::string_view levels, const std::filesystem::path& root) {
  write_text(root / "data" / "campaign.ron",
             fmt::format("{}(group: \"SPLevels\", levels: [\n{}])\n", kHeader, levels));
  return splevels_table(root);
}

TEST_F(DefUpload, CampaignTableStopsAtTheFirstGap) {
  const auto levels = campaign(level("splevel1", ", mission: \"m1\"") + level("SPLevel2", ", mission: \"m2\"") +
                                   level("SPLevel4", ", mission: \"m4\""),
                               root());
  // Numbers 1 and 2 are found, with the first matched in lower case. Number 3 is missing, so the
  // table ends there and SPLevel4 is dropped.
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].mission, "m1");
  EXPECT_EQ(levels[1].number, 2);
  std::filesystem::remove(root() / "data" / "campaign.ron");
  EXPECT_TRUE(splevels_table(root()).empty());
}

TEST_F(DefUpload, CampaignParents) {
  const auto levels = campaign(level("Base", ", parent: \"Base\", end_bots: 3, gold: 1") +
                                   level("SPLevel1", ", parent: \"Base\", gold: 2") +
                                   level("SPLevel2", ", parent: \"Missing\", start_bots: 5"),
                               root());
  // Base serves only as a parent and gets no row. It names itself as its parent, so following
  // parents has to stop at a repeat.
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].field("end_bots"), "3");  // inherited through a parent that names itself
  EXPECT_EQ(levels[0].field("gold"), "2");      // its own value wins
  EXPECT_EQ(levels[1].field("start_bots"), "5");
  EXPECT_EQ(levels[1].field("end_bots"), "");  // the missing parent gives nothing
}

}  // namespace
}  // namespace bv_engine::server::defs
