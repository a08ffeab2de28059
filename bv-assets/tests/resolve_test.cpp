/*
 * Checks how written asset names become paths. The Resolve tests only compare path text on made-up
 * roots, while the ResolveTest fixture builds a temporary tree for each test, because find_ci and
 * find_texture match against names on disk. One test changes the working directory and another the
 * installed mod overlay; both are state of the whole process, so each is put back before its test
 * ends.
 */
#include "bv_assets/resolve.hpp"

#include "bv_assets/mods.hpp"

#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using bv_assets::find_ci;
using bv_assets::resolve;
using bv_assets::resolve_contained;

class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "Data");
    // The unnamed stream is destroyed at the end of the statement, so the file is closed before a
    // test looks for it.
    std::ofstream(dir_ / "Data" / "Tanks.ron") << "x";
  }
  bv_base::testing::TempDir tmp_{"resolve"};
  // Members are initialised in the order they are declared, so tmp_ has to stay above dir_.
  fs::path dir_ = tmp_.path();
};

TEST(Resolve, JoinsWrittenPathsToRootOrBase) {
  const fs::path root = "/t";
  const fs::path base = "/m";
  EXPECT_EQ(resolve(root, base, "./x/y.png"), fs::path("/m/x/y.png"));
  EXPECT_EQ(resolve(root, base, "x\\y.png"), fs::path("/t/x/y.png"));
  EXPECT_EQ(resolve(root, base, "\\x\\y.png"), fs::path("/t/x/y.png"));
  EXPECT_EQ(resolve(root, base, "///x"), fs::path("/t/x"));
  // An empty name still adds a separator: "/t/" and "/t" are different values to fs::path.
  EXPECT_EQ(resolve(root, base, ""), fs::path("/t/"));
  // Without its "./" the name is "/x", an absolute path, and fs::path's operator/ lets an absolute
  // right side replace the left, so nothing of base is left.
  EXPECT_EQ(resolve(root, base, ".//x"), fs::path("/x"));
}

TEST(Resolve, ContainedFormRefusesPathsThatLeaveTheTree) {
  const fs::path root = "/t";
  EXPECT_EQ(resolve_contained(root, root, "shapes\\rock.dts"), fs::path("/t/shapes/rock.dts"));
  EXPECT_EQ(resolve_contained(root, root, "/shapes/rock.dts"), fs::path("/t/shapes/rock.dts"));
  // Dots inside a component are ordinary characters; only a component that is exactly ".." counts
  // as a step up.
  EXPECT_EQ(resolve_contained(root, root, "a..b/c...dts"), fs::path("/t/a..b/c...dts"));
  EXPECT_FALSE(resolve_contained(root, root, "../etc/passwd"));
  EXPECT_FALSE(resolve_contained(root, root, "shapes\\..\\..\\x.dts"));
  // This path ends at the root itself and not above it, and is refused all the same.
  EXPECT_FALSE(resolve_contained(root, root, "a/.."));
  EXPECT_FALSE(resolve_contained(root, root, ".//etc/passwd"));
  // The explicit length 3 keeps the zero byte in the view; built from the literal alone it would
  // stop after "a".
  EXPECT_FALSE(resolve_contained(root, root, std::string_view("a\0b", 3)));
}

TEST_F(ResolveTest, FindsFilesWhateverTheCase) {
  EXPECT_EQ(find_ci(dir_ / "Data" / "Tanks.ron"), dir_ / "Data" / "Tanks.ron");
  EXPECT_EQ(find_ci(dir_ / "data" / "TANKS.RON"), dir_ / "Data" / "Tanks.ron");
  EXPECT_EQ(find_ci(dir_ / "DATA"), dir_ / "Data");
  EXPECT_FALSE(find_ci(dir_ / "data" / "missing.ron"));
  EXPECT_FALSE(find_ci(dir_ / "nothere" / "Tanks.ron"));
  // A file in the way of a folder cannot be listed.
  EXPECT_FALSE(find_ci(dir_ / "Data" / "Tanks.ron" / "x"));
}

TEST_F(ResolveTest, FoldsCaseTheUnicodeWay) {
  fs::create_directories(dir_ / "u");
  const struct {
    const char* on_disk;
    const char* asked;
  } cases[] = {
      {"ärger", "ÄRGER"},
      {"Ärger.ron", "äRGER.RON"},
      {"ΟΔΟΣ", "οδος"},  // the final sigma lower-cases to ς in the full mapping
      {"straße", "STRAßE"},
  };
  // All four files exist before the first lookup, so each search has to pick its own file from
  // among the others.
  for (const auto& c : cases) std::ofstream(dir_ / "u" / c.on_disk) << "x";
  for (const auto& c : cases) {
    EXPECT_EQ(find_ci(dir_ / "U" / c.asked), dir_ / "u" / c.on_disk) << c.asked;
  }
  // A capital sigma at the end of a word lower-cases to ς, so a medial σ there does not match.
  EXPECT_FALSE(find_ci(dir_ / "u" / "οδοσ"));
  // A wanted name that is not UTF-8 matches nothing.
  EXPECT_FALSE(find_ci(dir_ / "u" / std::string("\xC4rger")));
}

TEST_F(ResolveTest, FirstComponentOfARelativePathIsNotSearched) {
  const fs::path old = fs::current_path();
  // The checks below are EXPECT and not ASSERT, so a failed one still reaches the line that
  // restores the old directory.
  fs::current_path(dir_);
  EXPECT_EQ(find_ci("Data/TANKS.RON"), fs::path("Data/Tanks.ron"));
  EXPECT_FALSE(find_ci("DATA/Tanks.ron"));
  fs::current_path(old);
}

TEST_F(ResolveTest, FindsTexturesWithOrWithoutTheirExtension) {
  const fs::path t = dir_ / "t";
  fs::create_directories(t);
  for (const char* name : {"Sky.PNG", "sky.jpg", "a.jpg", "a.tga", "a.tga.BMP", "b.TGA.gif"}) {
    std::ofstream(t / name) << "x";
  }
  // Both Sky.PNG and sky.jpg fit "sky", and the PNG is preferred.
  EXPECT_EQ(bv_assets::find_texture(t / "sky"), t / "Sky.PNG");
  EXPECT_EQ(bv_assets::find_texture(t / "a.JPG"), t / "a.jpg");
  // Other extensions are never opened as they are: the picture extensions follow them.
  EXPECT_EQ(bv_assets::find_texture(t / "a.tga"), t / "a.tga.BMP");
  EXPECT_EQ(bv_assets::find_texture(t / "B.tga"), t / "b.TGA.gif");
  // a.jpg exists, but a picture extension that was asked for is not swapped for another one.
  EXPECT_EQ(bv_assets::find_texture(t / "a.png"), std::nullopt);
  EXPECT_EQ(bv_assets::find_texture(t / "none"), std::nullopt);
}

TEST_F(ResolveTest, ModOverlayWins) {
  const fs::path mod = dir_ / "mod";
  fs::create_directories(mod / "data");
  std::ofstream(mod / "data" / "tanks.ron") << "y";
  bv_assets::mods::Overlay overlay(dir_);
  overlay.add_mod(mod, {{"data/tanks.ron", mod / "data" / "tanks.ron"}});
  bv_assets::mods::install(overlay);
  EXPECT_EQ(resolve(dir_, dir_, "data/tanks.ron"), mod / "data" / "tanks.ron");
  EXPECT_EQ(find_ci(dir_ / "data" / "tanks.ron"), mod / "data" / "tanks.ron");
  // Installing an overlay without mods ends the redirection; otherwise later lookups in this
  // process would still see the mod.
  bv_assets::mods::install(bv_assets::mods::Overlay(dir_));
  // resolve joins the text without looking at the disk, so the answer keeps the lower case
  // although the file is Data/Tanks.ron.
  EXPECT_EQ(resolve(dir_, dir_, "data/tanks.ron"), dir_ / "data" / "tanks.ron");
}

}  // namespace
