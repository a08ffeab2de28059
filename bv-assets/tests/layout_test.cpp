/*
 * Checks where the program looks for its files and how it names them. The first group works on
 * text alone: mission ids become paths, paths become ids, and legacy references are converted. The
 * second group builds small folder trees in a temporary folder and checks the listing of files and
 * the choice of data, import, mod and development folders. Functions ending in _for take their
 * folders as arguments, so those cases do not depend on where the test runs; the tests of
 * environment variables set them through guards.
 */
#include "bv_assets/layout.hpp"

#include "bv_assets/resolve.hpp"

#include <gtest/gtest.h>

#include <bv_base/testing/env_guard.hpp>
#include <bv_base/testing/temp_dir.hpp>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using bv_assets::layout::migrate_mission;
using bv_assets::layout::mission;
using bv_assets::layout::mission_id;

TEST(LayoutMission, LowerCasesTheIdIntoTheMissionsFolder) {
  EXPECT_EQ(mission("BV1_1"), "missions/bv1_1.ron");
  EXPECT_EQ(mission("a.b"), "missions/a.b.ron");
  EXPECT_EQ(mission("a."), "missions/a..ron");
  EXPECT_EQ(mission("Über"), "missions/Über.ron");  // ASCII letters only
}

TEST(LayoutMission, RefusesIdsThatLeaveTheMissionsFolder) {
  // The explicit length keeps the zero byte and what follows; from a plain literal the string
  // would end after "a" and be a valid id. Two dots are refused even inside a name, as in "x..y".
  const std::string ids[] = {".", "../x", "..", "a/b", "a\\b", "c:x", "x..y", std::string("a\0b", 3)};
  for (const std::string& id : ids) {
    EXPECT_EQ(mission(id), std::nullopt) << id;
  }
}

TEST(LayoutMission, IdIsTheLowerCasedFileStem) {
  // Both kinds of slash separate folders, and only the last part of the path counts: the dot in
  // "dir.d/file" removes nothing. Just the final extension goes, so "a.b.ron" gives "a.b", the id
  // that leads back to the same file.
  const struct {
    const char* path;
    const char* id;
  } cases[] = {
      {"missions/BV1_1.ron", "bv1_1"}, {"a.b.ron", "a.b"}, {".ron", ""},
      {"x\\y\\Arena.RON", "arena"},    {"NoDot", "nodot"}, {"dir.d/file", "file"},
  };
  for (const auto& c : cases) EXPECT_EQ(mission_id(c.path), c.id) << c.path;
}

TEST(LayoutMission, MigratesLegacyMissionReferences) {
  // Blanks around the text, leading "./" parts, doubled slashes and backslashes are tolerated, and
  // the folder names match in any case. The ending is stricter: ".mis" and ".MIS" are removed, but
  // ".Mis" stays and becomes part of the id. What remains must be a single valid, non-empty id, so
  // a subfolder, ".." or a colon gives no path.
  const struct {
    const char* text;
    std::optional<std::string> path;
  } cases[] = {
      {"  ./game\\data\\missions\\Foo.mis ", "missions/foo.ron"},
      {"~/data/missions/Foo.MIS", "missions/foo.ron"},
      {"~/data/missions/Foo.Mis", "missions/foo.mis.ron"},
      {"././//GAME/Data/Missions/bv1_1.mis", "missions/bv1_1.ron"},
      {"game/data/missions/sub/x.mis", std::nullopt},
      {"missions/x.ron", std::nullopt},
      {"game/data/missions/.mis", std::nullopt},
      {"game/data/missions/..", std::nullopt},
      {"game/data/missions/c:x.mis", std::nullopt},
      {"  ./ ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(migrate_mission(c.text), c.path) << c.text;
}

}  // namespace

namespace layout_tree {

namespace fs = std::filesystem;
namespace layout = bv_assets::layout;

// The stream is a temporary that closes at the end of its statement, so the file is complete
// before a test lists the folder.
void touch(const fs::path& p, std::string_view bytes = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

using bv_base::testing::EnvGuard;

// Keeps the order of the entries, so comparing the result also checks the sorting.
std::vector<std::string> rel_paths(const std::vector<layout::FileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.first);
  return out;
}

TEST(LayoutFiles, ListsVisibleFilesSortedByBytes) {
  bv_base::testing::TempDir tmp("layout-files");
  // Names starting with a dot are left out at any depth, whether file or folder. Byte order puts
  // "B" before "a", and "data/" before "data2" because a slash sorts below the digit 2.
  for (const char* rel : {"a.ron", "B.ron", "data/x.ron", "data2/y.ron", ".git/config", "data/.hidden",
                          "data/sub/.git/x", "data/sub/z.ron"}) {
    touch(tmp / rel);
  }
  const auto entries = layout::files(tmp.path());
  EXPECT_EQ(rel_paths(entries),
            (std::vector<std::string>{"B.ron", "a.ron", "data/sub/z.ron", "data/x.ron", "data2/y.ron"}));
  EXPECT_EQ(entries[3].second, tmp / "data/x.ron");
  // A missing folder gives an empty list, not an error.
  EXPECT_TRUE(layout::files(tmp / "missing").empty());
}

// Links inside the tree are followed (a cycle ends); a link that leaves the tree, to a folder
// or to a file, is refused like "..", also when the tree itself is reached through a link.
TEST(LayoutFiles, FollowsLinksWithinTheTreeOnly) {
  bv_base::testing::TempDir tmp("layout-cycle");
  touch(tmp / "tree/data/x.ron");
  touch(tmp / "tree/.store/m.ron");  // hidden: reached only through the link
  touch(tmp / "outside/evil.ron");
  fs::create_directories(tmp / "tree/missions");
  // This link leads back to the top of the tree. The expected list has no path through it, so
  // x.ron appears just once.
  fs::create_directory_symlink(tmp / "tree", tmp / "tree/data/loop");
  // The target is hidden under its own name, but the link's name is visible, so m.ron is listed
  // under missions/alias.
  fs::create_directory_symlink(tmp / "tree/.store", tmp / "tree/missions/alias");
  fs::create_directory_symlink(tmp / "outside", tmp / "tree/missions/linkout");
  fs::create_symlink(tmp / "outside/evil.ron", tmp / "tree/missions/evil.ron");
  // A link to nothing is skipped without ending the listing.
  fs::create_symlink(tmp / "nowhere.ron", tmp / "tree/missions/dangling.ron");
  const std::vector<std::string> inside{"data/x.ron", "missions/alias/m.ron"};
  EXPECT_EQ(rel_paths(layout::files(tmp / "tree")), inside);
  fs::create_directory_symlink(tmp / "tree", tmp / "tree-link");
  // Names stay relative to the folder that was asked for, so the list is the same through the
  // link.
  EXPECT_EQ(rel_paths(layout::files(tmp / "tree-link")), inside);
}

TEST(LayoutDirs, UserDataDirFollowsTheEnvironment) {
  // An empty variable counts as an unset one. XDG_DATA_HOME wins over HOME, and with neither the
  // result is a relative folder.
  const struct {
    std::optional<std::string> xdg, home;
    const char* want;
  } cases[] = {
      {"/x", "/h", "/x/openbv"},
      {"", "/h", "/h/.local/share/openbv"},
      {std::nullopt, "/h", "/h/.local/share/openbv"},
      {std::nullopt, "", "openbv-data"},
      {std::nullopt, std::nullopt, "openbv-data"},
  };
  for (const auto& c : cases) {
    // Both guards last for one pass of the loop, so the variables hold their values while the
    // folder is worked out.
    EnvGuard xdg("XDG_DATA_HOME", c.xdg);
    EnvGuard home("HOME", c.home);
    EXPECT_EQ(layout::user_data_dir(), fs::path(c.want)) << c.want;
  }
}

TEST(LayoutDirs, AssetTreeVariableIsTakenAsGivenUnlessEmpty) {
  {
    // The inner block ends this guard before the second one changes the same variable. The folder
    // does not exist, which shows that the value is not checked against the disk.
    EnvGuard assets("BV_ASSETS", "/no/such/tree");
    EXPECT_EQ(layout::default_dir(), fs::path("/no/such/tree"));
  }
  EnvGuard assets("BV_ASSETS", "");
  // Asks only that an empty value is not used as the path; which folder takes its place is left
  // open.
  EXPECT_NE(layout::default_dir(), fs::path(""));
}

TEST(LayoutDirs, ImportTargetAvoidsBundlesAndReadOnlyFolders) {
  bv_base::testing::TempDir tmp("layout-import");
  const fs::path user = tmp / "user";
  const fs::path exe = tmp / "bin";
  fs::create_directories(exe);
  // The capital letters check that the bundle ending is recognised in any case.
  fs::create_directories(tmp / "Game.APP/Contents/MacOS");
  // A checkout is chosen first, and without looking at the disk: this one was never created.
  EXPECT_EQ(layout::import_target_for(tmp / "checkout", exe, user), tmp / "checkout/gamedata");
  // The program's folder is next, provided that a probe file can be made in it; otherwise the user
  // folder is used.
  EXPECT_EQ(layout::import_target_for(std::nullopt, exe, user), exe / "gamedata");
  EXPECT_EQ(layout::import_target_for(std::nullopt, tmp / "Game.APP/Contents/MacOS", user), user / "gamedata");
  // A folder where no probe file can be made (here: one that does not exist).
  EXPECT_EQ(layout::import_target_for(std::nullopt, tmp / "gone", user), user / "gamedata");
  EXPECT_EQ(layout::import_target_for(std::nullopt, std::nullopt, user), user / "gamedata");
  EXPECT_TRUE(rel_paths(layout::files(exe)).empty());  // the probe file is gone again
}

TEST(LayoutDirs, ModFoldersInPriorityOrderWithoutDuplicates) {
  bv_base::testing::TempDir tmp("layout-mods");
  fs::create_directories(tmp / "checkout/mods");
  fs::create_directories(tmp / "user");
  // Makes the user's and the checkout's mod folders one and the same, so the list must hold it
  // once, under the name that comes first in priority.
  fs::create_directory_symlink(tmp / "checkout/mods", tmp / "user/mods");
  const fs::path exe = tmp / "inst/bin";
  // Apart from the first, the folders made under the temporary folder do not exist, yet they are
  // listed: the caller gets candidates, not folders known to be there.
  EXPECT_EQ(layout::mod_dirs_for(tmp / "user", tmp / "checkout", exe),
            (std::vector<fs::path>{tmp / "user/mods", exe / "mods", tmp / "inst/share/openbv/mods",
                                   tmp / "inst/Resources/mods", "/usr/share/openbv/mods"}));
  // Without a program folder the installed locations drop out, the system-wide one included.
  EXPECT_EQ(layout::mod_dirs_for(tmp / "user", std::nullopt, std::nullopt),
            (std::vector<fs::path>{tmp / "user/mods"}));
  // Literal paths decide for folders that do not exist.
  EXPECT_EQ(layout::mod_dirs_for("/nx", "/nx", std::nullopt), (std::vector<fs::path>{"/nx/mods"}));
}

TEST(LayoutDirs, InstalledProgramFindsItsDataBesideItsBinFolder) {
  EXPECT_EQ(layout::installed_data_dir("/usr/local/bin"), fs::path("/usr/local/share/openbv"));
  // A relative "bin" has no parent folder to look beside, and the root is its own parent, so
  // neither gives an answer.
  EXPECT_EQ(layout::installed_data_dir("bin"), std::nullopt);
  EXPECT_EQ(layout::installed_data_dir("/"), std::nullopt);
}

TEST(LayoutDirs, DevelopmentRunIsAnExecutableInsideItsBuildFolderOrCheckout) {
  bv_base::testing::TempDir tmp("layout-dev");
  fs::create_directories(tmp / "checkout/build/bv-engine");
  fs::create_directories(tmp / "checkout-other/bin");
  fs::create_directories(tmp / "prefix/bin");
  fs::create_directories(tmp / "outside/bv-engine");
  fs::create_directories(tmp / "outside-other");
  fs::create_directory_symlink(tmp / "checkout", tmp / "link");
  fs::create_directory_symlink(tmp / "outside", tmp / "outside-link");
  const std::optional<fs::path> none;
  // A run counts as development when the program's folder is the checkout or the build folder, or
  // lies inside one of them. Links and ".." are resolved first, so "checkout/../prefix/bin" is
  // outside although its text starts with the checkout. Whole folder names are compared, which
  // keeps "checkout-other" apart from "checkout". With no program folder, or with neither folder
  // to compare against, the answer is no.
  const struct {
    std::optional<fs::path> exe, checkout, build;
    bool development;
  } cases[] = {
      {tmp / "checkout/build/bv-engine", tmp / "checkout", tmp / "checkout/build", true},
      {tmp / "checkout/build/bv-engine", tmp / "checkout", none, true},
      {tmp / "checkout", tmp / "checkout", none, true},
      {tmp / "link/build", tmp / "checkout", none, true},  // through a link
      {tmp / "checkout/build", tmp / "link", none, true},
      // A build folder outside the checkout: its program and its tests.
      {tmp / "outside", tmp / "checkout", tmp / "outside", true},
      {tmp / "outside/bv-engine", tmp / "checkout", tmp / "outside", true},
      {tmp / "outside-link/bv-engine", none, tmp / "outside", true},  // the checkout is gone
      {tmp / "outside/bv-engine", none, tmp / "outside-link", true},
      {tmp / "prefix/bin", tmp / "checkout", tmp / "outside", false},  // installed
      {tmp / "prefix/bin", tmp / "checkout", tmp / "checkout/build", false},
      {tmp / "checkout-other/bin", tmp / "checkout", none, false},  // a sibling sharing the name's start
      {tmp / "outside-other", tmp / "checkout", tmp / "outside", false},
      {tmp / "checkout/../prefix/bin", tmp / "checkout", none, false},
      {tmp / "outside/../prefix/bin", none, tmp / "outside", false},
      {tmp / "prefix/bin", none, none, false},  // built from a checkout and a build folder that are gone
      {none, tmp / "checkout", tmp / "outside", false},
  };
  // The paths are printed with a failure because the rows have no names; "-" stands for an absent
  // one.
  for (const auto& c : cases) {
    EXPECT_EQ(layout::development_run_for(c.exe, c.checkout, c.build), c.development)
        << (c.exe ? c.exe->string() : "-") << " in " << (c.checkout ? c.checkout->string() : "-") << " built in "
        << (c.build ? c.build->string() : "-");
  }
  // This test program runs from the build folder it was built in, wherever that folder lies.
  ASSERT_TRUE(layout::build_dir().has_value());
  // These two checks end the test when a folder is unknown, since the message below dereferences
  // both.
  ASSERT_TRUE(layout::exe_dir().has_value());
  EXPECT_TRUE(layout::development_run_for(layout::exe_dir(), std::nullopt, layout::build_dir()))
      << layout::exe_dir()->string() << " built in " << layout::build_dir()->string();
  // The form without arguments must come to the same answer for this very program.
  EXPECT_TRUE(layout::development_run());
}

TEST(LayoutDirs, ImportedTreeIsRecognisedWhateverTheCase) {
  bv_base::testing::TempDir tmp("layout-present");
  touch(tmp / "Missions/BV1_1.RON");
  touch(tmp / "data/Tanks.ron");
  // A mission and the tank table are not enough; the tree counts as present only once the model
  // file below is added.
  EXPECT_FALSE(bv_assets::testdata::present_in(tmp.path()));
  touch(tmp / "MODELS/tanks/Tank01.dts");
  // All three files were written with capitals in their names, so the search must match folder
  // names, file names and endings in any case, also on a file system that tells them apart.
  EXPECT_TRUE(bv_assets::testdata::present_in(tmp.path()));
}

}  // namespace layout_tree
