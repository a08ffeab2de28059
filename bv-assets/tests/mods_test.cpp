/*
 * Covers mods from folder to file lookup: a folder is read into a record with its manifest, file
 * list, gameplay flag and hash, folders are discovered and filtered by the enabled list, and an
 * overlay maps relative paths to the winning mod's file. Overlays are installed in a process-wide
 * registry keyed by asset root, which the free redirect function consults. Because that registry
 * outlives a test, each registry test uses a root of its own and removes its overlay at the end.
 */
#include "bv_assets/mods.hpp"

#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>

#include <atomic>
#include <fstream>
#include <thread>

namespace bv_assets::mods {
namespace {

namespace fs = std::filesystem;

TEST(ModsRelUnder, TakesTheRestOfThePathUnderTheBase) {
  EXPECT_EQ(rel_under("/a/b/data/tanks.ron", "/a/b"), "data/tanks.ron");
  // Both paths are normalised before comparing, so "." parts and a trailing slash make no
  // difference.
  EXPECT_EQ(rel_under("/a/b/./data/x.ron", "/a/b/"), "data/x.ron");
  // Whole path components are compared: "/a/bc" begins with the text "/a/b" but does not lie under
  // it.
  EXPECT_EQ(rel_under("/a/bc/data/x.ron", "/a/b"), std::nullopt);
  EXPECT_EQ(rel_under("/a/b", "/a/b"), std::nullopt);
  // Resolves to "/a/c", which is outside the base even though the text starts with it.
  EXPECT_EQ(rel_under("/a/b/../c", "/a/b"), std::nullopt);
  EXPECT_EQ(rel_under("/other/data/x.ron", "/a/b"), std::nullopt);
}

TEST(ModsOverlay, LaterModWinsAndLookupIgnoresCaseAndSeparator) {
  Overlay overlay("/assets");
  overlay.add_mod("/mods/one", {{"data/tanks.ron", "/mods/one/data/tanks.ron"},
                                {"missions/a.ron", "/mods/one/missions/a.ron"}});
  overlay.add_mod("/mods/two", {{"DATA/Tanks.ron", "/mods/two/DATA/Tanks.ron"}});
  // Keys are folded in case and separator, while the answer keeps the mod's own spelling of the
  // file.
  EXPECT_EQ(overlay.get("data\\TANKS.ron"), fs::path("/mods/two/DATA/Tanks.ron"));
  EXPECT_EQ(overlay.redirect("/assets/data/tanks.ron"), fs::path("/mods/two/DATA/Tanks.ron"));
  EXPECT_EQ(overlay.redirect("/assets/data/ai.ron"), std::nullopt);
  // A path into a mod folder turns into the winning file, or the tree's own file.
  EXPECT_EQ(overlay.redirect("/mods/one/data/tanks.ron"), fs::path("/mods/two/DATA/Tanks.ron"));
  EXPECT_EQ(overlay.redirect("/mods/one/data/ai.ron"), fs::path("/assets/data/ai.ron"));
  // A path is only looked up if it lies under the asset root or one of the added mod folders, even
  // when its tail matches an entry.
  EXPECT_EQ(overlay.redirect("/elsewhere/data/tanks.ron"), std::nullopt);
}

TEST(ModsRegistry, InstallRedirectAndRemove) {
  const fs::path root = "/registry-test-root";
  EXPECT_EQ(redirect(root / "data/tanks.ron"), std::nullopt);

  Overlay overlay(root);
  overlay.add_mod("/registry-test-mod", {{"data/tanks.ron", "/registry-test-mod/data/tanks.ron"}});
  // Other tests may already have moved the shared counter, so only differences from this value are
  // checked.
  const auto before = generation();
  install(overlay);
  EXPECT_EQ(generation(), before + 1);
  EXPECT_EQ(redirect(root / "data/tanks.ron"), fs::path("/registry-test-mod/data/tanks.ron"));
  EXPECT_EQ(redirect(root / "data/ai.ron"), std::nullopt);

  install(overlay);  // the same overlay again changes nothing
  EXPECT_EQ(generation(), before + 1);

  install(Overlay(root));  // no mods: the tree's overlay goes away
  EXPECT_EQ(generation(), before + 2);
  EXPECT_EQ(redirect(root / "data/tanks.ron"), std::nullopt);
  install(Overlay(root));  // nothing installed, nothing to remove
  EXPECT_EQ(generation(), before + 2);
}

// The temporary stream is closed at the end of its statement, so the bytes are written before a
// test reads the folder. An existing file is replaced.
void put(const fs::path& p, std::string_view bytes = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Ids of the mods, in order.
template <class Mods>
std::vector<std::string> ids(const Mods& mods) {
  std::vector<std::string> out;
  for (const auto& m : mods) {
    // Serves lists of mods and lists of pointers to mods. The decay is needed because the loop
    // variable is a reference, for which the pointer test would be false.
    if constexpr (std::is_pointer_v<std::decay_t<decltype(m)>>) out.push_back(m->id);
    else out.push_back(m.id);
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// folder.
class ModRead : public ::testing::Test {
 protected:
  ModInfo read(const char* id) {
    auto mod = read_mod(tmp_ / id);
    EXPECT_TRUE(mod) << id;
    // A failed read is reported above and then continues with an empty record, so the test does
    // not dereference nothing.
    return mod.value_or(ModInfo{});
  }
  bv_base::testing::TempDir tmp_{"mods"};
};

TEST_F(ModRead, FolderWithoutManifestIsNamedAfterItself) {
  put(tmp_ / "Plain/textures/a.png");
  put(tmp_ / "Plain/readme.txt");
  // Files in a dot folder are left out, which is why only the picture is counted below.
  put(tmp_ / "Plain/.git/config");
  const ModInfo mod = read("Plain");
  EXPECT_EQ(mod.id, "Plain");
  EXPECT_EQ(mod.name, "Plain");
  EXPECT_EQ(mod.label(), "Plain");
  EXPECT_TRUE(mod.warnings.empty());
  ASSERT_EQ(mod.files.size(), 1u);  // the top-level readme is not part of the mod
  EXPECT_EQ(mod.files[0].first, "textures/a.png");
  EXPECT_FALSE(mod.gameplay);
  // The hash stays 0 for a mod that does not affect the game.
  EXPECT_EQ(mod.hash, 0u);
  EXPECT_FALSE(read_mod(tmp_ / "Plain/readme.txt"));
  EXPECT_FALSE(read_mod(tmp_ / "missing"));
}

TEST_F(ModRead, ManifestFieldsAreTrimmedAndLabelled) {
  // The manifest is found under any letter case. Name and version are trimmed for display, but the
  // hash below takes them untrimmed.
  put(tmp_ / "m/MOD.RON",
      "(name: \"  Big Guns \", version: \"1.0 \", author: \"A\", affects_gameplay: Some(true), example: true)");
  const ModInfo mod = read("m");
  EXPECT_EQ(mod.label(), "Big Guns 1.0");
  EXPECT_EQ(mod.author, "A");
  EXPECT_TRUE(mod.example);
  EXPECT_TRUE(mod.warnings.empty());
  // No gameplay files but the author says it changes the game: the name-and-version hash,
  // over the texts as written.
  EXPECT_TRUE(mod.gameplay);
  std::uint64_t want = 0xcbf29ce484222325ULL;
  // The length is given because the text holds a zero byte, where a plain C string would end: 11
  // bytes of name, the zero and 4 of version make 16. The literal is split after \0 because "\01"
  // would be read as a single octal escape.
  for (const char c : std::string_view("  Big Guns \0" "1.0 ", 16)) {
    // The cast keeps a byte above 127 from being sign-extended into the upper bits of the hash.
    want = (want ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  EXPECT_EQ(mod.hash, want);
}

TEST_F(ModRead, BrokenManifestKeepsDefaultsWithOneWarning) {
  const struct {
    const char* text;
    const char* in_warning;
  } cases[] = {
      {"(homepage: \"x\")", "homepage"},
      {"(name: \"a\", name: \"b\")", "name"},
      {"(name: ", ""},
  };
  // An unknown key, a repeated key and a cut-off text each replace the same file in turn.
  for (const auto& c : cases) {
    put(tmp_ / "b/mod.ron", c.text);
    const ModInfo mod = read("b");
    EXPECT_EQ(mod.name, "b") << c.text;
    ASSERT_EQ(mod.warnings.size(), 1u) << c.text;
    EXPECT_TRUE(mod.warnings[0].starts_with((tmp_ / "b/mod.ron").string() + ": ")) << mod.warnings[0];
    // The last case expects an empty text, which is found in any string, so there only the path
    // prefix and the count of warnings matter.
    EXPECT_NE(mod.warnings[0].find(c.in_warning), std::string::npos) << mod.warnings[0];
  }
}

// Everything under data counts, even a picture, but under missions it depends on the extension.
// The first folder must match as a whole, so "database/x.ron" does not count.
TEST(ModGameplay, DataAndMissionFilesChangeTheGame) {
  const struct {
    const char* rel;
    bool gameplay;
  } cases[] = {
      {"DATA/Tanks.ron", true},        {"data\\x.png", true},         {"missions/sub/arena.ter", true},
      {"Missions/Arena.RON", true},    {"missions/arena.png", false},  {"models/tanks/t.dts", false},
      {"database/x.ron", false},       {"missions.ron", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_gameplay_file(c.rel), c.gameplay) << c.rel;
}

TEST_F(ModRead, GameplayFilesOverruleTheManifestAndAreHashed) {
  put(tmp_ / "g/mod.ron", "(affects_gameplay: false)");
  put(tmp_ / "g/missions/arena.ron", "m");
  put(tmp_ / "g/data/tanks.ron", "t");
  put(tmp_ / "g/textures/a.png", "p");
  const ModInfo mod = read("g");
  EXPECT_TRUE(mod.gameplay);
  // The files decide, not the manifest; its false is overruled and the author is told, with one
  // file named as the reason.
  EXPECT_EQ(mod.warnings, (std::vector<std::string>{
                              "g: affects_gameplay is false, but the mod has data or mission files "
                              "(data/tanks.ron): it affects the game"}));
  EXPECT_NE(mod.hash, 0u);

  // Renaming only the letter case keeps the hash; one changed byte or a cosmetic file does not
  // matter in the other direction.
  fs::rename(tmp_ / "g/data", tmp_ / "g/DATA");
  fs::rename(tmp_ / "g/DATA/tanks.ron", tmp_ / "g/DATA/Tanks.RON");
  put(tmp_ / "g/textures/a.png", "changed picture");
  EXPECT_EQ(read("g").hash, mod.hash);
  put(tmp_ / "g/DATA/Tanks.RON", "u");
  EXPECT_NE(read("g").hash, mod.hash);
}

TEST(ModDiscover, EarlierFolderHidesSameIdAndResultIsSortedById) {
  bv_base::testing::TempDir tmp("mods-discover");
  put(tmp / "one/Foo/data/a.ron");
  put(tmp / "one/zed/textures/a.png");
  put(tmp / "one/.hidden/data/a.ron");
  put(tmp / "one/file.txt");
  put(tmp / "two/foo/data/b.ron");
  put(tmp / "two/Bar/data/b.ron");
  const auto mods = discover({tmp / "one", tmp / "missing", tmp / "two"});
  // "Foo" and "foo" are one id, and the earlier search folder wins. Dot folders, loose files and a
  // missing search folder are passed over without an error.
  EXPECT_EQ(ids(mods), (std::vector<std::string>{"Bar", "Foo", "zed"}));
  EXPECT_EQ(mods[1].dir, tmp / "one/Foo");
}

TEST(ModEnabled, PicksEachWantedModOnceAndReportsTheMissing) {
  std::vector<ModInfo> mods(2);
  mods[0].id = "Foo";
  mods[1].id = "bar";
  const Enabled got = enabled(mods, {"foo", "FOO", "baz", "BAR"});
  // The result follows the order of the wanted list, and "FOO" adds nothing after "foo". Found
  // mods appear under their own spelling, missing ones as they were asked for.
  EXPECT_EQ(ids(got.picked), (std::vector<std::string>{"Foo", "bar"}));
  EXPECT_EQ(got.missing, (std::vector<std::string>{"baz"}));
}

TEST(ModsOverlay, BuiltFromModsInEnabledOrder) {
  ModInfo a, b;
  a.dir = "/m/a";
  a.files = {{"data/tanks.ron", "/m/a/data/tanks.ron"}, {"data/ai.ron", "/m/a/data/ai.ron"}};
  b.dir = "/m/b";
  b.files = {{"Data/Tanks.ron", "/m/b/Data/Tanks.ron"}};
  const Overlay overlay("/assets", {&a, &b});
  EXPECT_EQ(overlay.mod_dirs(), (std::vector<fs::path>{"/m/a", "/m/b"}));
  // The key is the folded path, and the entry holds the winning mod's spelling together with its
  // full path.
  EXPECT_EQ(overlay.files().at("data/tanks.ron"), Overlay::Entry("Data/Tanks.ron", "/m/b/Data/Tanks.ron"));
  EXPECT_EQ(overlay.get("data/ai.ron"), fs::path("/m/a/data/ai.ron"));
  // With the order reversed the other mod wins, so the order of the list alone settles a conflict.
  EXPECT_EQ(Overlay("/assets", {&b, &a}).get("data/tanks.ron"), fs::path("/m/a/data/tanks.ron"));
}

// Readers keep asking while another thread installs and removes overlays: each answer is one
// of the two states, never a torn one.
TEST(ModsRegistry, RedirectWhileOverlaysAreInstalled) {
  const fs::path root = "/registry-race-root";
  Overlay one(root);
  one.add_mod("/race/one", {{"data/tanks.ron", "/race/one/data/tanks.ron"}});
  Overlay two(root);
  two.add_mod("/race/two", {{"data/tanks.ron", "/race/two/data/tanks.ron"}});

  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const auto got = redirect(root / "data/tanks.ron");
        // No answer is accepted too, since every third install removes the overlay.
        if (got && *got != "/race/one/data/tanks.ron" && *got != "/race/two/data/tanks.ron") ++bad;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    install(i % 3 == 0 ? one : i % 3 == 1 ? two : Overlay(root));
  }
  stop = true;
  // The readers use the locals by reference, so they must be stopped and joined before the counter
  // is checked and the locals go away.
  for (auto& t : readers) t.join();
  install(Overlay(root));
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(redirect(root / "data/tanks.ron"), std::nullopt);
}

}  // namespace
}  // namespace bv_assets::mods
