/*
 * Writes small RON files into a temporary asset tree and reads them back through the loaders for
 * definitions, client entries and weapons. A set name leads to a file under data, an installed
 * overlay may replace that file, and the text is then parsed into a list or an error that begins
 * with the path used. The overlay is shared by the whole process and is not passed to the loaders,
 * so the fixture puts back a plain one after each test.
 */
#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/campaign.hpp"
#include "bv_assets/data/defs/client.hpp"
#include "bv_assets/data/defs/pickups.hpp"
#include "bv_assets/data/load.hpp"
#include "bv_assets/mods.hpp"

namespace bv_assets::data::defs {
namespace {

namespace fs = std::filesystem;

// A fresh asset tree under the system's temporary folder, removed again at the end.
class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "data");
  }
  void TearDown() override {
    // An overlay with no mods replaces the one a test may have installed. Without this, a later
    // test in the same process would still be sent to the mod folder.
    bv_assets::mods::install(bv_assets::mods::Overlay(root));
  }
  void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    // Binary mode writes the bytes as they are given, without changing line ends.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // The temporary folder must be declared before root, because members are initialised in order of
  // declaration and root takes its path from it.
  bv_base::testing::TempDir tmp{"loaders"};
  bv_base::testing::TempDir mod_tmp{"loaders_mod"};
  fs::path root = tmp.path();
  fs::path mod_dir;
};

constexpr std::string_view kOneTank = R"(// A test list.
[
  TankDef(
    name: "LightTank",
  ),
]
)";

// Each list holds one entry of another kind, so the size and the name of a result show which list
// the loader chose.
constexpr std::string_view kSounds = R"((
  game: [
    SoundDef(name: "Boom", file: "sound/sfx/explode.ogg"),
  ],
  interface: [
    ClientSound(name: "Click", file: "sound/ui/click.wav"),
  ],
  music: [
    MusicDef(name: "Lush", mood1: ["sound/music/g1.ogg"]),
  ],
)
)";

TEST_F(TempTree, MissingFileNamesThePathAndTheSystemMessage) {
  const auto result = load_file(root, "effects");
  ASSERT_FALSE(result);
  const std::string path = (root / "data" / "effects.ron").string();
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // error begins with the path.
  EXPECT_EQ(result.error().rfind(path + ": ", 0), 0u) << result.error();
  EXPECT_NE(result.error().find("No such file"), std::string::npos) << result.error();
}

TEST_F(TempTree, ReadsAPlainListWithOrWithoutExtensionLines) {
  write(root / "data/tanks.ron", kOneTank);
  // The same list with two extension lines in front, as the RON writer puts them. Both files must
  // give the same single tank.
  write(root / "data/tanks2.ron",
        std::string("#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n") +
            std::string(kOneTank));
  const auto plain = load_file(root, "tanks");
  const auto marked = load_file(root, "tanks2");
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(marked) << marked.error();
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ(plain->front().name(), "LightTank");
  EXPECT_EQ(plain->front().class_name(), "TankDef");
  EXPECT_EQ(marked->size(), 1u);
}

TEST_F(TempTree, ModCopyIsReadAndNamedInTheError) {
  write(root / "data/tanks.ron", kOneTank);
  mod_dir = mod_tmp.path();
  const fs::path mod_file = mod_dir / "data/tanks.ron";
  write(mod_file, "[ TankDef(name: \"ModTank\") ]");
  bv_assets::mods::Overlay overlay(root);
  // The map leads from the path inside the asset tree to the file that replaces it. The loader is
  // still called with root and finds the mod copy through the installed overlay.
  overlay.add_mod(mod_dir, {{"data/tanks.ron", mod_file}});
  bv_assets::mods::install(overlay);

  const auto read = load_file(root, "tanks");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().name(), "ModTank");

  // TankDef has no such key, so reading fails. The error must begin with the mod file's path,
  // because that is the file a user has to correct, not the intact one under root.
  write(mod_file, "[ TankDef(nonsense: 1) ]");
  const auto broken = load_file(root, "tanks");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().rfind(mod_file.string() + ": ", 0), 0u) << broken.error();
}

TEST_F(TempTree, SetNamesAreMatchedExactly) {
  write(root / "data/sounds.ron", kSounds);
  // The two names differ in the case of one letter, so the test needs a file system that keeps
  // them apart. Otherwise the second write would replace the first file.
  write(root / "data/Sounds.ron", kOneTank);
  const auto sounds = load_file(root, "sounds");
  ASSERT_TRUE(sounds) << sounds.error();
  ASSERT_EQ(sounds->size(), 1u);
  // For the set "sounds" the loader returns the game list of the file; the interface and music
  // entries are not in the result.
  EXPECT_EQ(sounds->front().name(), "Boom");
  // "Sounds" is no special set: it reads data/Sounds.ron as a plain list.
  const auto other = load_file(root, "Sounds");
  ASSERT_TRUE(other) << other.error();
  ASSERT_EQ(other->size(), 1u);
  EXPECT_EQ(other->front().name(), "LightTank");
}

TEST_F(TempTree, ClientFileGivesMusicOnlyForMusic) {
  write(root / "data/sounds.ron", kSounds);
  // "Music" with a capital is not the music set, and neither is an unknown name. Both fall back to
  // the interface list instead of giving an error.
  for (const char* name : {"interface", "Music", "anything"}) {
    const auto list = load_client_file(root, name);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ClientSound>(list->front().value)) << name;
  }
  const auto music = load_client_file(root, "music");
  ASSERT_TRUE(music) << music.error();
  ASSERT_EQ(music->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<MusicDef>(music->front().value));
}

TEST_F(TempTree, UnreadableContentIsAnErrorNamingTheFile) {
  // The byte E9 opens a sequence of three bytes in UTF-8, but a quote follows it, so the text is
  // invalid. The check comes with its own message and not as a parser error.
  write(root / "data/latin.ron", "[ TankDef(name: \"Caf\xe9\") ]");
  // A folder with the name of a data file can't be read as text, which gives the system's message
  // after the path.
  fs::create_directories(root / "data/folder.ron");
  const auto latin = load_file(root, "latin");
  ASSERT_FALSE(latin);
  EXPECT_EQ(latin.error(), (root / "data/latin.ron").string() + ": the file is not valid UTF-8 text");
  const auto folder = load_file(root, "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), (root / "data/folder.ron").string() + ": Is a directory");
}

TEST_F(TempTree, WrongTopLevelFormFailsWithTheReaderMessage) {
  // The file holds a record with three lists where a plain list of definitions is expected.
  write(root / "data/tanks.ron", kSounds);
  const auto result = load_file(root, "tanks");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().rfind((root / "data/tanks.ron").string() + ": ", 0), 0u);
}

TEST_F(TempTree, SetNamesThatLeaveTheDataFolderAreRefused) {
  write(root / "secret.ron", kOneTank);
  // The names cover parent steps, both kinds of slash, a colon and a zero byte. The last string is
  // built with its length, as a plain literal would end at the zero and become the valid name "a".
  // A readable secret.ron exists above data, so the first failure comes from the name check and
  // not from a missing file.
  for (const std::string& name : std::vector<std::string>{"../secret", "a/b", "a\\b", "..", "c:x", std::string("a\0b", 3)}) {
    EXPECT_FALSE(file_path(root, name)) << name;
    const auto result = load_file(root, name);
    ASSERT_FALSE(result) << name;
    EXPECT_NE(result.error().find("set name"), std::string::npos) << result.error();
  }
  EXPECT_EQ(file_path(root, "tanks").value(), root / "data" / "tanks.ron");
  EXPECT_EQ(campaign_path(root), root / "data" / "campaign.ron");
}

TEST_F(TempTree, WeaponsAndPickupsComeFromOneFile) {
  write(root / "data/pickups.ron", R"((
  pickups: [ PowerUpDef(name: "Heal") ],
  weapons: [
    (projectile: "SpeedyProjectile", sound: "ActivateSpeedy", weight: 2),
    (projectile: "MortarProjectile", sound: "ActivateMortar"),
  ],
))");
  const auto pickups = load_file(root, "pickups");
  ASSERT_TRUE(pickups) << pickups.error();
  ASSERT_EQ(pickups->size(), 1u);
  EXPECT_EQ(pickups->front().name(), "Heal");
  // The same file serves two loaders: load_file() returns the pickups list and load_weapons() the
  // weapons list.
  const auto weapons = load_weapons(root);
  ASSERT_TRUE(weapons) << weapons.error();
  ASSERT_EQ(weapons->size(), 2u);
  EXPECT_EQ((*weapons)[0].projectile, "SpeedyProjectile");
  EXPECT_EQ((*weapons)[1].sound, "ActivateMortar");
  // A weight that is left out stays without a value; the reader does not fill in a default.
  EXPECT_FALSE((*weapons)[1].weight.has_value());
}

}  // namespace
}  // namespace bv_assets::data::defs
