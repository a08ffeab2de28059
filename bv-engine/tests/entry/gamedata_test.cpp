// Game-data decisions at start-up: where an import goes and when the built-in files are stale.
#include <gtest/gtest.h>

#include <fstream>

#include "bv_assets/layout.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/gamedata.hpp"

namespace {

namespace gamedata = bv_engine::gamedata;
using bv_base::testing::TempDir;

TEST(GameData, ImportTarget) {
  EXPECT_EQ(gamedata::target_for("/x/gamedata", false), "/x/gamedata");
  EXPECT_EQ(gamedata::target_for("/x/assets", true), "/x/assets");
  EXPECT_EQ(gamedata::target_for("/x/assets", false), bv_assets::layout::import_target());
  EXPECT_EQ(gamedata::target_for("/x/GameData", false), bv_assets::layout::import_target());
}

TEST(GameData, StaleByMarker) {
  TempDir dir("gamedata");
  EXPECT_FALSE(gamedata::stale(dir.path()));  // no marker, not a standard place
  EXPECT_FALSE(gamedata::present(dir.path()));
  const struct {
    const char* marker;
    bool stale;
  } cases[] = {{"0.4.3\n", false}, {"  0.4.3 ", false}, {"0.4.2", true}, {"", true}};
  for (const auto& c : cases) {
    std::ofstream(dir / ".ours-version", std::ios::trunc) << c.marker;
    EXPECT_EQ(gamedata::stale(dir.path()), c.stale) << c.marker;
  }
}

}  // namespace
