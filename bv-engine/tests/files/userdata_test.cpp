/*
 * Checks the case-blind view of a user folder that finds, creates, renames and sets aside files
 * without overwriting one. The view indexes the folder when it is constructed, and its own changes
 * keep that index up to date. Some tests put a file on disk afterwards on purpose, to show that
 * the index is not the last word before a write.
 */
#include "bv_engine/files/userdata.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bv_base/testing/temp_dir.hpp"
#include "user_files.hpp"

namespace bv_engine::userdata {
namespace {

namespace stdfs = std::filesystem;
using bv_base::testing::TempDir;
using test_files::contents;
using test_files::put;

TEST(UserDataDir, FindsAndReadsFilesWhateverTheirCase) {
  TempDir dir("userdata");
  put(dir / "Game/Client/Players.cs", "old players");
  put(dir / ".hidden/mods/x.txt", "x");
  Dir data(dir.path());
  EXPECT_EQ(data.find("game/client/players.cs"),
            std::optional<std::string>("Game/Client/Players.cs"));
  EXPECT_EQ(data.read("GAME/client/PLAYERS.CS"), std::optional<std::string>("old players"));
  EXPECT_TRUE(data.find(".hidden/mods/x.txt"));
  // Only files are found, not folders. Hidden folders and those named mods are indexed like the
  // others.
  EXPECT_FALSE(data.find("game/client"));
  EXPECT_FALSE(data.read("absent.ron"));
}

TEST(UserDataDir, CreateNeverReplacesAFile) {
  TempDir dir("userdata");
  put(dir / "Players.ron", "mine");
  Dir data(dir.path());

  const auto indexed = data.create("players.ron", "new");
  ASSERT_FALSE(indexed);
  EXPECT_EQ(indexed.error().message, "players.ron exists");
  EXPECT_EQ(indexed.error().code, std::errc::file_exists);
  EXPECT_EQ(contents(dir / "Players.ron"), "mine");

  // A file put on disk after the index was built: the open itself refuses.
  put(dir / "late.ron", "late");
  const auto late = data.create("late.ron", "new");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, std::errc::file_exists);
  // A refused create must not add the name to the index either.
  EXPECT_FALSE(data.find("late.ron"));
  EXPECT_EQ(contents(dir / "late.ron"), "late");

  // The save store's write is the same create.
  const auto written = data.write("PLAYERS.RON", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "PLAYERS.RON exists");
}

TEST(UserDataDir, CreateMakesMissingFolders) {
  TempDir dir("userdata");
  Dir data(dir.path());
  ASSERT_TRUE(data.create("data/x.ron", "bytes"));
  EXPECT_EQ(contents(dir / "data/x.ron"), "bytes");
  // The new file can be found at once, without building the view again.
  EXPECT_EQ(data.find("DATA/X.RON"), std::optional<std::string>("data/x.ron"));
}

TEST(UserDataDir, FreeSkipsIndexedAndOnDiskNames) {
  TempDir dir("userdata");
  Dir fresh(dir.path());
  const std::string base = "legacy/game/client/players.cs";
  // Nothing is taken yet, so the name comes back without a suffix.
  EXPECT_EQ(fresh.free(base), base);

  put(dir / "legacy/Game/Client/players.cs", "indexed");
  // A new view is needed, since the file was added after the first one was built. It differs from
  // the wanted name only in case, which still counts as taken.
  Dir data(dir.path());
  EXPECT_EQ(data.free(base), base + ".1");
  // The index does not know this file, so the disk has to be asked too; otherwise ".1" would be
  // offered and later collide.
  put(dir / (base + ".1"), "on disk only");
  EXPECT_EQ(data.free(base), base + ".2");
}

TEST(UserDataDir, RenameMovesTheFileAndTheIndex) {
  TempDir dir("userdata");
  put(dir / "Game/Client/prefs.cs", "prefs");
  put(dir / "taken.cs", "t");
  Dir data(dir.path());

  // The target folders do not exist yet and are made on the way.
  ASSERT_TRUE(data.rename("game/client/prefs.cs", "legacy/game/client/prefs.cs"));
  EXPECT_FALSE(data.find("game/client/prefs.cs"));
  EXPECT_EQ(data.find("legacy/game/client/prefs.cs"),
            std::optional<std::string>("legacy/game/client/prefs.cs"));
  EXPECT_EQ(contents(dir / "legacy/game/client/prefs.cs"), "prefs");
  EXPECT_FALSE(stdfs::exists(dir / "Game/Client/prefs.cs"));

  const auto unknown = data.rename("nothing.cs", "x.cs");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, std::errc::no_such_file_or_directory);
  EXPECT_EQ(unknown.error().message, "nothing.cs");

  // The target exists in another case. The refused rename must leave both files and the index
  // entry of the source untouched.
  const auto onto = data.rename("legacy/game/client/prefs.cs", "TAKEN.CS");
  ASSERT_FALSE(onto);
  EXPECT_EQ(onto.error().message, "TAKEN.CS exists");
  EXPECT_EQ(contents(dir / "taken.cs"), "t");
  EXPECT_TRUE(data.find("legacy/game/client/prefs.cs"));
}

TEST(UserDataDir, MoveAsideTakesTheFirstFreeBadName) {
  TempDir dir("userdata");
  put(dir / "players.ron", "broken");
  put(dir / "players.ron.bad", "older");
  Dir data(dir.path());
  // ".bad" is already taken by an older broken file, so the next free name is ".bad.1". The new
  // name uses the spelling on disk, not the one passed in.
  const auto moved = data.move_aside("PLAYERS.ron");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, "players.ron.bad.1");
  EXPECT_EQ(contents(dir / "players.ron.bad.1"), "broken");
  EXPECT_FALSE(data.find("players.ron"));
}

}  // namespace
}  // namespace bv_engine::userdata
