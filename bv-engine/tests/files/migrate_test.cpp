/*
 * Runs the one-time import of old script files from a user folder into the newer .ron files and
 * compares the exact notes and warnings. Each test builds a small user folder, calls migrate()
 * with an asset folder, then looks at the report and at what is left on disk. Old files are moved
 * below legacy/ once their .ron file exists, and folders left empty are removed. A file that
 * cannot be converted stays where it is, so a later run can try again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_base/testing/temp_dir.hpp"
#include "user_files.hpp"
#include "bv_engine/files/userdata.hpp"

namespace bv_engine::userdata {
namespace {

namespace stdfs = std::filesystem;
using bv_base::testing::TempDir;
using test_files::contents;
using test_files::put;
using Lines = std::vector<std::string>;

// The real assets, needed because importing key bindings starts from data/binds.ron there.
const stdfs::path kAssets = BV_SOURCE_DIR "/assets";

// The name holds é as the single byte E9, not as UTF-8, and the lines end in CRLF. The import has
// to convert the byte to C3 A9.
constexpr std::string_view kPlayers =
    "$playerList::count = 1;\r\n$playerList::name0 = \"Ren\xE9\";\r\n";
// Only the last line is outside what the import understands. The lines that delete, create and
// fill the action map must pass without a warning.
constexpr std::string_view kConfig =
    "if (isObject(moveMap)) moveMap.delete();\r\n"
    "new ActionMap(moveMap);\r\n"
    "moveMap.bind(keyboard, \"a\", moveleft);\r\n"
    "$pref::Input::MouseSensitivity = \"0.75\";\r\n";

TEST(Migrate, NothingToDoInAnEmptyOrAbsentDirectory) {
  TempDir dir("migrate");
  // The second path does not exist at all, which must count as nothing to do and not as an error.
  for (const stdfs::path& path : {dir.path(), dir / "absent"}) {
    const Migration m = migrate(path, kAssets);
    EXPECT_EQ(m.notes, Lines{}) << path;
    EXPECT_EQ(m.warnings, Lines{}) << path;
  }
}

// The sources use mixed case on purpose. Notes name a source in lower case, while its target below
// legacy/ keeps the spelling on disk.
TEST(Migrate, ConvertsMovesAndRemovesOnceWhateverTheCase) {
  TempDir dir("migrate");
  put(dir / "Game/Client/Players.cs", kPlayers);
  put(dir / "Game/Client/config.cs", kConfig);
  put(dir / "Game/Server/prefs.cs", "$Pref::Server::Name = \"Arena\";\r\n");
  put(dir / "Game/Server/BanList.cs",
      "BanList::addAbsolute(\"2001\", \"IP:10.0.0.5:28000\", 1700000000);\r\n");
  put(dir / "COMMON/server/banlist.cs",
      "BanList::addAbsolute(\"7\", \"IP:10.0.0.7:28000\", 1700000001);\r\n");
  // Takes the backup name the players file would get, so the move has to fall back to ".1" instead
  // of overwriting it.
  put(dir / "legacy/Game/Client/Players.cs", "an earlier backup");

  const Migration m = migrate(dir.path(), kAssets);
  // The order matters: first all conversions, then the moves, then the folders from the inside
  // out, because a parent is empty only after its children are gone. The two ban scripts merge
  // into one list, hence 2 bans and two moves for one banlist.ron.
  EXPECT_EQ(m.notes,
            (Lines{
                "imported game/client/players.cs into players.ron",
                "imported game/server/prefs.cs into settings.ron",
                "imported game/client/config.cs into binds.ron",
                "converted game/server/banlist.cs + common/server/banlist.cs into banlist.ron "
                "(2 bans)",
                "moved game/client/players.cs to legacy/Game/Client/Players.cs.1 (players.ron "
                "supersedes it)",
                "moved game/server/prefs.cs to legacy/Game/Server/prefs.cs (settings.ron "
                "supersedes it)",
                "moved game/client/config.cs to legacy/Game/Client/config.cs (binds.ron "
                "supersedes it)",
                "moved game/server/banlist.cs to legacy/Game/Server/BanList.cs (banlist.ron "
                "supersedes it)",
                "moved common/server/banlist.cs to legacy/COMMON/server/banlist.cs (banlist.ron "
                "supersedes it)",
                "removed the empty directory game/client",
                "removed the empty directory game/server",
                "removed the empty directory game",
                "removed the empty directory common/server",
                "removed the empty directory common",
            }));
  EXPECT_EQ(m.warnings, (Lines{"game/client/config.cs: not imported: "
                               "$pref::Input::MouseSensitivity = \"0.75\";"}));

  // Nothing was lost: the old files lie in legacy/, the earlier backup untouched.
  EXPECT_EQ(contents(dir / "legacy/Game/Client/Players.cs.1"), kPlayers);
  EXPECT_EQ(contents(dir / "legacy/Game/Client/Players.cs"), "an earlier backup");
  EXPECT_EQ(contents(dir / "legacy/Game/Client/config.cs"), kConfig);
  EXPECT_FALSE(stdfs::exists(dir / "Game"));
  EXPECT_FALSE(stdfs::exists(dir / "COMMON"));
  const std::string bans = contents(dir / "banlist.ron");
  EXPECT_NE(bans.find("\"2001\""), std::string::npos);
  EXPECT_NE(bans.find("\"7\""), std::string::npos);
  EXPECT_NE(contents(dir / "players.ron").find("Ren\xC3\xA9"), std::string::npos);
  EXPECT_NE(contents(dir / "settings.ron").find("Arena"), std::string::npos);
  EXPECT_FALSE(contents(dir / "binds.ron").empty());

  const std::string players_before = contents(dir / "players.ron");
  // A second run finds no old files in their places and does not look into legacy/, so it must
  // report nothing and leave the players file as it was.
  const Migration again = migrate(dir.path(), kAssets);
  EXPECT_EQ(again.notes, Lines{});
  EXPECT_EQ(again.warnings, Lines{});
  EXPECT_EQ(contents(dir / "players.ron"), players_before);
}

// An existing players.ron wins over the old script: nothing is imported, there is no "imported"
// note, and the script is still moved away.
TEST(Migrate, AnExistingFileIsKeptAndOnlyTheOldOneMoved) {
  TempDir dir("migrate");
  put(dir / "players.ron", "mine");
  put(dir / "game/client/players.cs", kPlayers);
  const Migration m = migrate(dir.path(), kAssets);
  EXPECT_EQ(m.notes, (Lines{"moved game/client/players.cs to legacy/game/client/players.cs "
                            "(players.ron supersedes it)",
                            "removed the empty directory game/client",
                            "removed the empty directory game"}));
  EXPECT_EQ(m.warnings, Lines{});
  EXPECT_EQ(contents(dir / "players.ron"), "mine");
}

TEST(Migrate, WithoutDefaultBindingsTheConfigStaysAndItsFolderIsKept) {
  TempDir dir("migrate");
  // An asset folder without data/binds.ron makes the bindings import fail.
  TempDir assets("migrate-assets");
  put(dir / "game/client/config.cs", "new ActionMap(moveMap);\n");
  const Migration m = migrate(dir.path(), assets.path());
  ASSERT_EQ(m.warnings.size(), 1u);
  // The warning starts with the path of the missing defaults and ends with the script concerned.
  // The system's reason between them is not compared.
  EXPECT_TRUE(m.warnings[0].starts_with((assets / "data/binds.ron").string() + ": "));
  EXPECT_TRUE(m.warnings[0].ends_with(": game/client/config.cs not imported (left in place)"))
      << m.warnings[0];
  // The script left in place keeps its folder from being empty, and that folder in turn keeps its
  // parent.
  EXPECT_EQ(m.notes,
            (Lines{"kept the directory game/client: it holds files the game does not know",
                   "kept the directory game: it holds files the game does not know"}));
  EXPECT_EQ(contents(dir / "game/client/config.cs"), "new ActionMap(moveMap);\n");
  EXPECT_FALSE(stdfs::exists(dir / "binds.ron"));

  // With the defaults, a script whose only other line makes its action map warns of nothing.
  put(assets / "data/binds.ron", contents(kAssets / "data/binds.ron"));
  // The same user folder is tried again, showing that the earlier failure left it ready to import.
  const Migration imported = migrate(dir.path(), assets.path());
  EXPECT_EQ(imported.warnings, Lines{});
  EXPECT_TRUE(stdfs::exists(dir / "binds.ron"));
}

// A script with no ban lines is still converted and moved, so it does not come up again at each
// start.
TEST(Migrate, ABanScriptWithoutBansGivesAnEmptyList) {
  TempDir dir("migrate");
  put(dir / "common/server/banlist.cs", "// nothing\n");
  const Migration m = migrate(dir.path(), kAssets);
  ASSERT_FALSE(m.notes.empty());
  EXPECT_EQ(m.notes[0], "converted common/server/banlist.cs into banlist.ron (0 bans)");
  EXPECT_TRUE(stdfs::exists(dir / "legacy/common/server/banlist.cs"));
}

}  // namespace
}  // namespace bv_engine::userdata
