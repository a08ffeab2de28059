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
    std::ofstream(dir_ / "Data" / "Tanks.ron") << "x";
  }
  bv_base::testing::TempDir tmp_{"resolve"};
  fs::path dir_ = tmp_.path();
};

TEST(Resolve, JoinsWrittenPathsToRootOrBase) {
  const fs::path root = "/t";
  const fs::path base = "/m";
  EXPECT_EQ(resolve(root, base, "./x/y.png"), fs::path("/m/x/y.png"));
  EXPECT_EQ(resolve(root, base, "x\\y.png"), fs::path("/t/x/y.png"));
  EXPECT_EQ(resolve(root, base, "\\x\\y.png"), fs::path("/t/x/y.png"));
  EXPECT_EQ(resolve(root, base, "///x"), fs::path("/t/x"));
  EXPECT_EQ(resolve(root, base, ""), fs::path("/t/"));
  EXPECT_EQ(resolve(root, base, ".//x"), fs::path("/x"));
}

TEST(Resolve, ContainedFormRefusesPathsThatLeaveTheTree) {
  const fs::path root = "/t";
  EXPECT_EQ(resolve_contained(root, root, "shapes\\rock.dts"), fs::path("/t/shapes/rock.dts"));
  EXPECT_EQ(resolve_contained(root, root, "/shapes/rock.dts"), fs::path("/t/shapes/rock.dts"));
  EXPECT_EQ(resolve_contained(root, root, "a..b/c...dts"), fs::path("/t/a..b/c...dts"));
  EXPECT_FALSE(resolve_contained(root, root, "../etc/passwd"));
  EXPECT_FALSE(resolve_contained(root, root, "shapes\\..\\..\\x.dts"));
  EXPECT_FALSE(resolve_contained(root, root, "a/.."));
  EXPECT_FALSE(resolve_contained(root, root, ".//etc/passwd"));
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

TEST_F(ResolveTest, ModOverlayWins) {
  const fs::path mod = dir_ / "mod";
  fs::create_directories(mod / "data");
  std::ofstream(mod / "data" / "tanks.ron") << "y";
  bv_assets::mods::Overlay overlay(dir_);
  overlay.add_mod(mod, {{"data/tanks.ron", mod / "data" / "tanks.ron"}});
  bv_assets::mods::install(overlay);
  EXPECT_EQ(resolve(dir_, dir_, "data/tanks.ron"), mod / "data" / "tanks.ron");
  EXPECT_EQ(find_ci(dir_ / "data" / "tanks.ron"), mod / "data" / "tanks.ron");
  bv_assets::mods::install(bv_assets::mods::Overlay(dir_));
  EXPECT_EQ(resolve(dir_, dir_, "data/tanks.ron"), dir_ / "data" / "tanks.ron");
}

}  // namespace
