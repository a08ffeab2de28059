/*
 * Checks how a game path is turned into a file when several folders can answer for the same name.
 * The path and pattern functions are tested as plain tables. The other tests run on real files in
 * a temporary folder that holds an asset tree, a user data folder and two mods: SetUp writes them,
 * build() indexes them, and the test then queries or writes through the GameFs it gets back. Files
 * a test wants indexed must therefore be on disk before build(). Building also changes a
 * process-wide mod overlay, which TearDown resets.
 */
#include "bv_engine/files/fs.hpp"
#include "bv_render/testing/files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bv_assets/mods.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_base/testing/temp_dir.hpp"

namespace {

namespace stdfs = std::filesystem;
using bv_engine::fs::GameFs;
using bv_engine::fs::normalize;
using bv_engine::fs::wildcard_match;

using bv_render::testing::write_file;

// Separators are unified and empty or "." segments dropped, but the letter case stays, since
// lookups fold it later. A ".." is refused only as a whole segment, so "a..b/c" passes while
// "a/../b" fails even though it would stay inside. A colon is refused anywhere. A path with no
// segment left, such as "/" or "./.", gives nothing rather than the layer's root.
TEST(GameFsNormalize, KeepsGamePathsInsideTheirLayer) {
  const struct {
    const char* path;
    std::optional<std::string> want;
  } cases[] = {
      {"Missions\\BV1_1.RON", "Missions/BV1_1.RON"},
      {"./missions//bv1_1.ron/", "missions/bv1_1.ron"},
      {"/etc/x", "etc/x"},
      {"a..b/c", "a..b/c"},
      {"a/../b", std::nullopt},
      {"..\\x", std::nullopt},
      {"c:/x", std::nullopt},
      {"x/a:b", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"./.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.path), c.want) << c.path;
  // The length is given because a plain C string would end at the NUL and arrive as the valid path
  // "a".
  EXPECT_EQ(normalize(std::string_view("a\0b", 3)), std::nullopt);
}

// The pattern must use up the whole text: "a*b" fails on "aXbYc" because "Yc" is left after the b.
// A "?" takes one UTF-8 character, so the two bytes of é count once. For "*b" on "*ab", treating
// both stars as equal literals would leave "b" against "ab" and wrongly fail.
TEST(GameFsWildcard, MatchesTheWholeTextWithoutAsciiCase) {
  const struct {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"missions/*.ron", "Missions/BV1_1.RON", true},
      {"missions/*.ron", "missions/a.ter", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "aéc", true},  // one character, two bytes
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b", "aXbYc", false},
      {"*x", "*x", true},
      {"*", "*ab", true},   // a star in the pattern stays a wildcard against a star in the text
      {"*b", "*ab", true},
      {"Ä*", "ä", false},  // only ASCII letters fold
  };
  for (const auto& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

// The three trees sit side by side under one temporary folder, and their files differ in content
// and letter case, so the text or path a test gets back tells which layer answered.
class GameFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(root_ / "Missions/BV1_1.RON", "asset mission");
    write_file(root_ / "Missions/Foo.ron", "asset foo");
    write_file(root_ / "data/tanks.ron", "asset tanks");
    write_file(data_ / "Settings.ron", "old settings");
    // Both this file and the one in GAMEDATA lie in top-level folders of the user folder that the
    // index leaves out, whatever their case. The "mods" folder below saves has the same name one
    // level deeper and must stay visible.
    write_file(data_ / "Mods/a/data/tanks.ron", "not indexed");
    write_file(data_ / "GAMEDATA/missions/x.ron", "not indexed");
    write_file(data_ / "saves/mods/x.ron", "save");
    write_file(data_ / "saves/.last", "hidden names count in the user folder");
    write_file(mods_ / "A/data/tanks.ron", "A tanks");
    write_file(mods_ / "B/Data/Tanks.ron", "B tanks");
    write_file(mods_ / "B/missions/new.ron", "B mission");
  }
  // Installs an overlay without mods, because the one set up by build() outlives the GameFs and
  // would send later asset lookups in this process to deleted mod files.
  void TearDown() override { bv_assets::mods::install(bv_assets::mods::Overlay(root_)); }

  // The order of the ids is the order of precedence: B comes after A, so B wins where both have a
  // file.
  GameFs build() {
    std::vector<bv_assets::mods::ModInfo> mods;
    for (const char* id : {"A", "B"}) mods.push_back(*bv_assets::mods::read_mod(mods_ / id));
    return GameFs::with_mods(root_, data_, std::move(mods));
  }

  // Must stay the first member: the paths below are initialised from it in declaration order.
  bv_base::testing::TempDir tmp_{"gamefs"};
  stdfs::path root_ = tmp_ / "assets";
  stdfs::path data_ = tmp_ / "user";
  stdfs::path mods_ = tmp_ / "modfolder";
};

TEST_F(GameFsTest, LayersAnswerDataThenModsThenAssets) {
  const GameFs gfs = build();
  EXPECT_EQ(gfs.read("missions\\bv1_1.RON"), "asset mission");
  EXPECT_EQ(gfs.read("./MISSIONS//bv1_1.ron/"), "asset mission");
  // Both mods and the assets have this file. The last mod wins, and resolve() reports the spelling
  // on disk, not the one asked for.
  EXPECT_EQ(gfs.read("data/tanks.ron"), "B tanks");
  EXPECT_EQ(gfs.resolve("DATA/TANKS.RON"), mods_ / "B/Data/Tanks.ron");
  // The layers come lowest first, the reverse of the lookup order, so a caller can apply them one
  // over the other.
  EXPECT_EQ(gfs.read_layers("data/tanks.ron"), (std::vector<std::string>{"asset tanks", "A tanks", "B tanks"}));
  EXPECT_EQ(gfs.read("settings.ron"), "old settings");
  EXPECT_EQ(gfs.read_data("settings.ron"), "old settings");
  // read_data looks in the user folder alone; the copy below Mods there is not indexed and the
  // other layers are not asked.
  EXPECT_EQ(gfs.read_data("data/tanks.ron"), std::nullopt);
  EXPECT_TRUE(gfs.exists("missions/new.ron"));
  EXPECT_FALSE(gfs.exists("missions/none.ron"));
  // The first path would reach an existing file if it were joined to the asset root, so a miss
  // here can only come from refusing the "..".
  for (const char* bad : {"../user/Settings.ron", "c:/x", ""}) {
    EXPECT_FALSE(gfs.exists(bad)) << bad;
    EXPECT_EQ(gfs.read(bad), std::nullopt) << bad;
    EXPECT_TRUE(gfs.read_layers(bad).empty()) << bad;
  }
  // Readers outside the file system see the same mod files.
  EXPECT_EQ(bv_assets::find_ci(root_ / "data/tanks.ron"), mods_ / "B/Data/Tanks.ron");
}

TEST_F(GameFsTest, SkipsTheDataDirectorysModAndAssetFoldersOnlyAtTheTop) {
  const GameFs gfs = build();
  // Sorting is by byte, so capitals come before small letters. The tanks file exists in three
  // layers but is listed once, spelled as in the highest layer that has it, here mod B.
  EXPECT_EQ(gfs.list(), (std::vector<std::string>{"Data/Tanks.ron", "Missions/BV1_1.RON", "Missions/Foo.ron",
                                                  "Settings.ron", "missions/new.ron", "saves/.last",
                                                  "saves/mods/x.ron"}));
  EXPECT_EQ(gfs.find_files("missions/*.ron"),
            (std::vector<std::string>{"Missions/BV1_1.RON", "Missions/Foo.ron", "missions/new.ron"}));
  EXPECT_FALSE(gfs.exists("gamedata/missions/x.ron"));
}

TEST_F(GameFsTest, WritesMirrorTheSpellingTheFileHas) {
  GameFs gfs = build();
  // The name asked for differs in case from the file on disk. Writing it literally would leave two
  // files that a case-blind lookup cannot tell apart on a case-sensitive disk.
  EXPECT_EQ(gfs.write("settings.ron", "new settings", false), data_ / "Settings.ron");
  EXPECT_FALSE(stdfs::exists(data_ / "settings.ron"));
  EXPECT_EQ(gfs.read("SETTINGS.RON"), "new settings");

  // Only the assets have this file so far. The new copy goes to the user folder but takes over the
  // asset's spelling, folder included.
  EXPECT_EQ(gfs.write("missions/foo.ron", "mine", false), data_ / "Missions/Foo.ron");
  EXPECT_EQ(gfs.read("missions/foo.ron"), "mine");
  // read_layers covers assets and mods only; the user's own copy just written is left out, though
  // read() now prefers it.
  EXPECT_EQ(gfs.read_layers("missions/foo.ron"), (std::vector<std::string>{"asset foo"}));
  EXPECT_EQ(gfs.list().size(), 7u);  // each path once, whichever layers hold it

  EXPECT_EQ(gfs.write("logs/Chat.txt", "a", true), data_ / "logs/Chat.txt");
  // With true the text is appended, so "a" and "b" end up as "ab" in one file despite the
  // different case. With false the content is replaced.
  EXPECT_TRUE(gfs.write("LOGS/chat.txt", "b", true));
  EXPECT_EQ(gfs.read("logs/chat.txt"), "ab");

  // Nothing is written into the asset tree or a mod folder.
  EXPECT_EQ(gfs.write("data/tanks.ron", "x", false), data_ / "Data/Tanks.ron");
  EXPECT_EQ(gfs.read_layers("data/tanks.ron"), (std::vector<std::string>{"asset tanks", "A tanks", "B tanks"}));
  EXPECT_EQ(gfs.read("data/tanks.ron"), "x");
}

TEST_F(GameFsTest, WriteRefusesBadPathsAndKeepsTheUserFolderPrivate) {
  // The user folder is removed first, so the test can see that a refused write does not even
  // create it.
  stdfs::remove_all(data_);
  GameFs gfs = build();
  const struct {
    const char* path;
    const char* error;
  } cases[] = {
      {"../x", "bad path \"../x\""},
      {"a\\..\\..\\b", "bad path \"a\\\\..\\\\..\\\\b\""},
      {"c:\\evil", "bad path \"c:\\\\evil\""},
      {"", "bad path \"\""},
  };
  // The message quotes the path with its backslashes doubled; the literals in the table double
  // them once more for C++.
  for (const auto& c : cases) {
    const auto written = gfs.write(c.path, "x", false);
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), c.error);
  }
  EXPECT_FALSE(stdfs::exists(data_));

  ASSERT_TRUE(gfs.write("banlist.ron", "()", false));
  struct stat info {};
  ASSERT_EQ(::stat(data_.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Every user file and every folder in the data folder is private, whatever the umask.
  const mode_t umask_before = ::umask(022);
  ASSERT_EQ(::stat((data_ / "banlist.ron").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Replaces an existing file under umask 022. Creating the replacement with the usual 0666 would
  // give 0644 here, so 0600 shows that the mode is set on purpose.
  ASSERT_TRUE(gfs.write("banlist.ron", "(x)", false));
  ASSERT_EQ(::stat((data_ / "banlist.ron").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(gfs.read_data("BANLIST.RON"), "(x)");
  // One new folder is made by a replacing write and one by an appending write, so both ways are
  // checked for private modes.
  ASSERT_TRUE(gfs.write("screenshots/shot.png", "png", false));
  ASSERT_TRUE(gfs.write("notes/today.txt", "a line\n", true));
  for (const char* folder : {"screenshots", "notes"}) {
    ASSERT_EQ(::stat((data_ / folder).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  for (const char* file : {"screenshots/shot.png", "notes/today.txt"}) {
    ASSERT_EQ(::stat((data_ / file).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
  ::umask(umask_before);

  // Settings hold the server password: private when new, and made private when an older
  // program left them readable.
  ASSERT_TRUE(gfs.write("settings.ron", "(server: (password: \"x\"))", false));
  ASSERT_EQ(::stat((data_ / "settings.ron").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ::chmod((data_ / "settings.ron").c_str(), 0644);
  // Replacing the content must also tighten the mode from 0644 to 0600. The other spelling still
  // has to reach the same file.
  ASSERT_TRUE(gfs.write("Settings.ron", "()", false));
  ASSERT_EQ(::stat((data_ / "settings.ron").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Keys are lower-case paths relative to the first argument, values the spelling on disk. The skip
// list applies only to names directly below that root, so "saves/mods" is kept, and so is Mods
// when the walk starts in it. Both walks add to the same map.
TEST_F(GameFsTest, WalksAFolderBelowTheRootWithoutSkipping) {
  write_file(data_ / "Mods/x.ron", "x");
  bv_engine::fs::index_dir::Map map;
  bv_engine::fs::index_dir::walk(data_, data_ / "saves", {"mods"}, map);
  bv_engine::fs::index_dir::walk(data_, data_ / "Mods", {"mods"}, map);
  EXPECT_EQ(map, (bv_engine::fs::index_dir::Map{{"saves/mods/x.ron", "saves/mods/x.ron"},
                                                {"saves/.last", "saves/.last"},
                                                {"mods/a/data/tanks.ron", "Mods/a/data/tanks.ron"},
                                                {"mods/x.ron", "Mods/x.ron"}}));
}

// A link inside the asset tree that leads out of it answers for nothing, like a path with "..":
// `map missions/linkout/evil.ron` must not load a file from elsewhere.
TEST_F(GameFsTest, LinksOutOfTheTreeAnswerForNothing) {
  write_file(tmp_ / "outside/evil.ron", "not ours");
  // A linked folder and a linked file are both tried, since the first escapes through a parent of
  // the requested file and the second through the file itself.
  stdfs::create_directory_symlink(tmp_ / "outside", root_ / "Missions/linkout");
  stdfs::create_symlink(tmp_ / "outside/evil.ron", root_ / "Missions/evil.ron");
  write_file(root_ / ".shared/kept.ron", "kept");  // hidden: reached only through the link
  stdfs::create_directory_symlink(root_ / ".shared", root_ / "Missions/inside");
  const GameFs gfs = build();
  for (const char* path : {"missions/linkout/evil.ron", "missions/evil.ron"}) {
    EXPECT_FALSE(gfs.resolve(path)) << path;
    EXPECT_FALSE(gfs.read(path)) << path;
  }
  EXPECT_EQ(gfs.read("missions/inside/kept.ron"), "kept") << "a link within the tree still works";
}

TEST_F(GameFsTest, ReadsOnlyRegularFiles) {
  // Opening a pipe for reading normally waits for a writer, so read() has to see that it is no
  // regular file or this test would hang. exists() answers from the index and still says yes.
  ASSERT_EQ(::mkfifo((root_ / "data/pipe.ron").c_str(), 0600), 0);
  const GameFs gfs = build();
  EXPECT_TRUE(gfs.exists("data/pipe.ron"));
  EXPECT_EQ(gfs.read("data/pipe.ron"), std::nullopt);
  // The index still has the entry, so read() must cope with the file missing from disk and give
  // nothing.
  stdfs::remove(root_ / "Missions/Foo.ron");  // gone after the index was built
  EXPECT_EQ(gfs.read("missions/foo.ron"), std::nullopt);
}

}  // namespace
