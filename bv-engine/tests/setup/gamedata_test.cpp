// Game-data decisions at start-up: where an import goes and when the built-in files are stale.
#include <gtest/gtest.h>

#include <fstream>

#include "bv_assets/file_read.hpp"
#include "bv_assets/image/codec.hpp"
#include "bv_assets/layout.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/setup/gamedata.hpp"
#include "bv_import/testing/synthetic_install.hpp"
#include "bv_render/testing/review.hpp"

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

namespace {

TEST(GameData, ImportLogText) {
  const std::string text = gamedata::log_text("/games/Brimvale", "/data/gamedata", false, {"The import failed: x.", "  x"});
  EXPECT_TRUE(text.starts_with("OpenBV import of the Brimvale game data, ")) << text;
  EXPECT_TRUE(text.ends_with(" UTC\nfrom: /games/Brimvale\ninto: /data/gamedata\nresult: failed\n\nThe import failed: x.\n  x\n"))
      << text;
}

TEST(ImportJob, RunsOnItsThreadAndACancelKeepsTheOldTree) {
  TempDir dir("import_job");
  bv_import::testing::write_synthetic_install(dir / "install", bv_import::mapping::Mapping::builtin(),
                                              bv_import::testing::kSmallPictureSide);
  const auto done = gamedata::ImportJob::start(gamedata::options(dir / "install", dir / "gamedata", false));
  const auto report = done->join();
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->imported, 429u);
  EXPECT_TRUE(done->finished());
  const auto progress = done->progress();
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->phase, bv_import::import::Phase::finishing);
  EXPECT_EQ(done->join().error().message, "no import") << "the outcome is taken once";

  // Cancelled at once: the tree of the first run stays.
  std::ofstream(dir / "gamedata" / "mine.txt") << "kept";
  const auto cancelled = gamedata::ImportJob::start(gamedata::options(dir / "install", dir / "gamedata", false));
  cancelled->cancel();
  const auto result = cancelled->join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, bv_import::import::InstallError::Kind::cancelled);
  EXPECT_TRUE(std::filesystem::exists(dir / "gamedata" / "mine.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "gamedata.tmp"));
}

}  // namespace

namespace {

// The engine's renderer in the import's options draws a mission's picture where an import
// without it left its stand-in (the shaded terrain): another picture, of the import's size, not
// blank, in a studio opened ahead on another thread. One mission only; the 21 of a full import
// are timed by bench_import.
TEST(ImportJob, ThePictureRendererDrawsAMissionOverItsStandIn) {
  TempDir dir("import_picture");
  bv_import::testing::copy_imported_tree(dir / "gamedata");
  const auto recipe = bv_import::mapping::Mapping::builtin();
  const bv_import::mapping::Entry* entry = nullptr;
  for (const auto& e : recipe.files)
    if (std::holds_alternative<bv_import::mapping::Picture>(e.how.value) && e.asset == "missions/bv1_1.png") entry = &e;
  ASSERT_NE(entry, nullptr);
  const auto& how = std::get<bv_import::mapping::Picture>(entry->how.value);
  const auto stand_in = bv_assets::read_regular_file(dir / "gamedata" / entry->asset);
  ASSERT_TRUE(stand_in) << stand_in.error();

  const auto options = gamedata::options(dir / "install", dir / "gamedata", true);
  const auto& renderer = options.pictures;
  ASSERT_TRUE(renderer);
  // Two studios opened ahead on threads of their own, as an import asks before its passes: the
  // picture is drawn on this thread in one of them.
  ASSERT_TRUE(options.prepare_pictures);
  options.prepare_pictures(2);
  const auto drawn = renderer(dir / "gamedata", {entry->asset, how.mission, how.camera});
  ASSERT_TRUE(drawn) << drawn.error();
  const auto rendered = bv_assets::read_regular_file(dir / "gamedata" / entry->asset);
  ASSERT_TRUE(rendered) << rendered.error();
  EXPECT_NE(*rendered, *stand_in);
  const auto picture = bv_assets::image::load(dir / "gamedata" / entry->asset);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_EQ(picture->width, 1528u);
  EXPECT_EQ(picture->height, 528u);
  EXPECT_GE(bv_render::testing::sampled_colours(picture->pixels, picture->channels), bv_render::testing::kBlankBelow);

  // A picture path that leaves the tree is refused before anything is drawn.
  EXPECT_FALSE(renderer(dir / "gamedata", {"../outside.png", how.mission, how.camera}));
  EXPECT_FALSE(std::filesystem::exists(dir / "outside.png"));
}

}  // namespace
