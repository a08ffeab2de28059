/*
 * Checks how enabled mods are chosen, loaded and compared with those of a server, and how the mods
 * folder is opened on the desktop. The enabled ids come from a tab-separated preference or from
 * settings.ron; load() matches them against the folders below mods/ and returns the mods with
 * messages about them. Only mods that affect the game count in the server comparison. The desktop
 * tests replace the opener program through PATH, so they change the environment of the process and
 * have to restore it.
 */
#include "bv_engine/files/mods.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/desktop/opener.hpp"
#include "bv_render/testing/files.hpp"
#include "bv_shell/prefs.hpp"
#include "bv_shell/settings.hpp"

namespace {

namespace stdfs = std::filesystem;
using bv_engine::mods::ModInfo;
using bv_engine::mods::ModRef;

using bv_render::testing::write_file;

// A hash of 0 stands for a cosmetic mod here, so the tables below need no separate flag for it.
ModInfo mod(std::string id, std::string name, std::string version, std::uint64_t hash) {
  ModInfo m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.version = std::move(version);
  m.hash = hash;
  m.gameplay = hash != 0;
  return m;
}

TEST(EngineMods, EnabledSettingSplitsAtTabs) {
  using bv_engine::mods::split_enabled;
  // Empty pieces between tabs are dropped, but spaces belong to an id: "\t a \t" gives " a " and
  // not "a".
  EXPECT_EQ(split_enabled("a\t\tb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(split_enabled("\t a \t"), (std::vector<std::string>{" a "}));
  EXPECT_TRUE(split_enabled("").empty());
}

TEST(EngineMods, EnabledSettingIsThePreferenceSplitAtTabs) {
  bv_shell::prefs::Prefs prefs;
  EXPECT_TRUE(bv_engine::mods::enabled_setting(prefs).empty());
  prefs.set("Mods.Enabled", "Skin\t\tFoo ");
  EXPECT_EQ(bv_engine::mods::enabled_setting(prefs), (std::vector<std::string>{"Skin", "Foo "}));
}

TEST(EngineMods, EnabledIdsComeFromTheSettingsFileOrAreNone) {
  bv_shell::settings::Settings with_list;
  with_list.mods.enabled = std::vector<std::string>{"Skin", "Foo"};
  bv_shell::settings::Settings without_list;
  // Some other setting is filled in, so the file is valid and differs from the next case only in
  // lacking a mods list.
  without_list.player.name = "Rook";
  const struct {
    const char* what;
    std::optional<std::string> file;  // none: no settings.ron
    std::vector<std::string> ids;
  } cases[] = {
      {"no file", std::nullopt, {}},
      {"not settings", std::string("(mods: 12"), {}},
      {"no mods list", without_list.to_ron().value(), {}},
      {"a list", with_list.to_ron().value(), {"Skin", "Foo"}},
  };
  // Each case gets its own folder, so no settings file is left over from the case before.
  // Unreadable text gives an empty list and not an error.
  for (const auto& c : cases) {
    bv_base::testing::TempDir tmp("engine-mods-ids");
    if (c.file) write_file(tmp / "settings.ron", *c.file);
    EXPECT_EQ(bv_engine::mods::enabled_ids(tmp.path()), c.ids) << c.what;
  }
  // A folder where the file should be reads as none too.
  bv_base::testing::TempDir tmp("engine-mods-ids");
  stdfs::create_directories(tmp / "settings.ron");
  EXPECT_TRUE(bv_engine::mods::enabled_ids(tmp.path()).empty());
}

TEST(EngineMods, LoadAtStartTakesTheIdsOfTheSettingsFile) {
  bv_base::testing::TempDir tmp("engine-mods-start");
  write_file(tmp / "mods/Skin/textures/a.png", "p");
  write_file(tmp / "mods/Other/textures/b.png", "p");
  bv_shell::settings::Settings settings;
  // The id "skin" must find the folder Skin, and the loaded mod takes the folder's spelling. An id
  // without a folder yields a message and does not stop the others.
  settings.mods.enabled = std::vector<std::string>{"skin", "gone"};
  write_file(tmp / "settings.ron", settings.to_ron().value());
  const auto loaded = bv_engine::mods::load(tmp.path());
  ASSERT_EQ(loaded.mods.size(), 1u);
  EXPECT_EQ(loaded.mods[0].id, "Skin");
  EXPECT_EQ(loaded.messages, (std::vector<std::string>{"mod: Skin (Skin, cosmetic, 1 files)",
                                                       "mod: gone is enabled but not installed"}));
}

TEST(EngineMods, LoadPicksEachEnabledModOnceAndTellsWhatItLoaded) {
  bv_base::testing::TempDir tmp("engine-mods");
  // The description claims the mod is cosmetic, yet it ships a file below data/. The files decide:
  // it is loaded as changing the game, and a message names the file that gave it away.
  write_file(tmp / "mods/Foo/mod.ron", "(name: \"Foo\", version: \"2\", affects_gameplay: false)");
  write_file(tmp / "mods/Foo/data/tanks.ron", "t");
  write_file(tmp / "mods/Skin/textures/a.png", "p");
  // "foo" repeats "Foo" in another case and must not load it twice, so four ids give two mods. The
  // messages follow the order of the ids.
  const auto loaded = bv_engine::mods::load(tmp.path(), {"Foo", "foo", "skin", "bar"});
  ASSERT_EQ(loaded.mods.size(), 2u);
  EXPECT_EQ(loaded.mods[0].id, "Foo");
  EXPECT_EQ(loaded.messages,
            (std::vector<std::string>{
                "mod: Foo 2 (Foo, changes the game, 1 files)",
                "mod: Foo: affects_gameplay is false, but the mod has data or mission files (data/tanks.ron): it "
                "affects the game",
                "mod: Skin (Skin, cosmetic, 1 files)",
                "mod: bar is enabled but not installed",
            }));
  // Skin is left out, since cosmetic mods are not part of what two sides must agree on.
  EXPECT_EQ(bv_engine::mods::gameplay_refs(loaded.mods), (std::vector<ModRef>{{"Foo", "2", loaded.mods[0].hash}}));
}

// Equal content hashes mean the same mod. An installed mod with the right hash only needs
// enabling; one with a matching name but another hash is said to differ. For example, the server's
// "guns 3" with hash 99 meets the installed Guns 2 with hash 22. The server's mods are reported
// first, in its order, then the extra ones here. No difference gives no text.
TEST(EngineMods, ServerModCheckWordsWhatToChange) {
  const std::vector<ModInfo> installed = {mod("x", "X", "1.0", 11), mod("guns", "Guns", "2", 22),
                                          mod("skin", "Skin", "", 0), mod("other", "Other", "", 33)};
  const std::string head = "This server's game is modded differently: ";
  const std::string tail = ". Change your mods in Options > Mods and restart.";
  const struct {
    const char* what;
    std::vector<ModInfo> enabled;
    std::vector<ModRef> server;
    std::optional<std::string> problems;
  } cases[] = {
      {"same mods", {installed[0], installed[2]}, {{"X", "1.0", 11}}, std::nullopt},
      {"cosmetic only here", {installed[2]}, {}, std::nullopt},
      {"extra here", {installed[0]}, {}, "disable the mod \"X 1.0\" (the server does not use it)"},
      {"installed, not enabled", {}, {{"Guns", "2", 22}}, "enable the mod \"Guns 2\""},
      {"same name, other content", {}, {{"guns", "3", 99}}, "your mod \"Guns 2\" differs from the server's \"guns 3\""},
      {"found by id", {}, {{"OTHER", "", 98}}, "your mod \"Other\" differs from the server's \"OTHER\""},
      {"missing", {}, {{"Nope", "", 97}}, "the mod \"Nope\" is missing"},
      {"several",
       {installed[0]},
       {{"Nope", "", 97}, {"Guns", "2", 22}},
       "the mod \"Nope\" is missing; enable the mod \"Guns 2\"; disable the mod \"X 1.0\" (the server does not use "
       "it)"},
  };
  for (const auto& c : cases) {
    const auto got = bv_engine::mods::mod_check_text(c.enabled, installed, c.server);
    if (c.problems) EXPECT_EQ(got, head + *c.problems + tail) << c.what;
    else EXPECT_EQ(got, std::nullopt) << c.what;
  }
}

TEST(EngineMods, ServerCheckUsesTheFileSystemsMods) {
  bv_base::testing::TempDir tmp("engine-mods-check");
  write_file(tmp / "data/mods/Guns/data/tanks.ron", "t");
  // The empty id list loads nothing, so Guns is installed but not enabled. The check must find it
  // through the data folder of the GameFs, as it is not among the mods passed in.
  const auto loaded = bv_engine::mods::load(tmp / "data", {});
  const auto gfs = bv_engine::fs::GameFs::with_mods(tmp / "assets", tmp / "data", loaded.mods);
  const auto installed = bv_engine::mods::installed_in(tmp / "data");
  ASSERT_EQ(installed.size(), 1u);
  const auto text = bv_engine::mods::check_server_mods(gfs, {{"Guns", "", installed[0].hash}});
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("enable the mod \"Guns\""), std::string::npos) << *text;
}

// Puts a fake desktop opener first on PATH for one test.
class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) old_path_ = path;
    stdfs::create_directories(tmp_ / "bin");
    // The script writes down how many arguments it got and the first one. It writes to a temporary
    // name and renames it at the end, so args() cannot read a half-written file.
    write_file(tmp_ / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$0.args.tmp\"\nmv \"$0.args.tmp\" \"$0.args\"\n");
    ::chmod((tmp_ / "bin/xdg-open").c_str(), 0755);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // The system folders stay on the path behind the fake one, because the script needs mv.
  void use_path(const stdfs::path& dir) { ::setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1); }

  // What the fake opener was called with, once it has run (bounded wait).
  std::string args() {
    // The opener runs on its own, so its output may come later than the call. The wait ends after
    // 500 rounds of 10 ms, about 5 seconds; without a file the result is an empty string and the
    // comparison fails.
    const stdfs::path file = tmp_ / "bin/xdg-open.args";
    for (int i = 0; i < 500 && !stdfs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bv_base::testing::TempDir tmp_{"opener"};
  std::string old_path_;
};

TEST_F(FakeOpener, OpensTheModsFolderWithOneArgument) {
  use_path(tmp_ / "bin");
  // The space and the "$(...)" would be split or run by a shell. The recorded count of 1 and the
  // unchanged path show that the folder is passed directly as one argument.
  const stdfs::path data = tmp_ / "my data $(touch x)";
  const auto gfs = bv_engine::fs::GameFs::with_mods(tmp_ / "assets", data, {});
  std::vector<std::pair<int, std::string>> log;
  bv_engine::mods::open_folder(gfs, [&](int level, std::string_view line) { log.emplace_back(level, line); });
  EXPECT_TRUE(stdfs::is_directory(data / "mods"));
  struct stat info {};
  // Neither folder existed before, so both were made by open_folder and both must be private to
  // the user.
  for (const auto& folder : {data, data / "mods"}) {
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
  EXPECT_EQ(log, (std::vector<std::pair<int, std::string>>{{0, "mods: opened " + (data / "mods").string()}}));
  EXPECT_EQ(args(), "1\n" + (data / "mods").string() + "\n");
}

TEST_F(FakeOpener, ReportsAnOpenerThatCannotStart) {
  // The path holds just an empty folder, so not even a real opener on the machine can be found.
  // The failure to start it has to come back to the caller.
  stdfs::create_directories(tmp_ / "empty");
  ::setenv("PATH", (tmp_ / "empty").c_str(), 1);
  const auto opened = bv_engine::desktop::open_folder("/some/folder");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "cannot open /some/folder with xdg-open: No such file or directory");

  write_file(tmp_ / "data/mods", "x");  // a file in the way of the mods folder
  const auto gfs = bv_engine::fs::GameFs::with_mods(tmp_ / "assets", tmp_ / "data", {});
  std::vector<std::pair<int, std::string>> log;
  bv_engine::mods::open_folder(gfs, [&](int level, std::string_view line) { log.emplace_back(level, line); });
  ASSERT_EQ(log.size(), 1u);
  // Level 1 marks the failure, against 0 for the success above. The line names the folder that
  // could not be made.
  EXPECT_EQ(log[0].first, 1);
  EXPECT_TRUE(log[0].second.starts_with("mods: " + (tmp_ / "data/mods").string() + ": ")) << log[0].second;
}

}  // namespace
