// The launcher in a window of SDL's offscreen video driver (OpenGL through EGL, no display): the
// setup frames drive the flow, closing the window during an import stops it with the old tree
// unchanged, and the game that a finished import boots draws the main menu in the same window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <SDL.h>

#include "bv_assets/image/codec.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_render/testing/review.hpp"
#include "own_engine.hpp"
#include "bv_engine/window/launcher.hpp"
#include "bv_import/mapping.hpp"
#include "bv_import/testing/synthetic_install.hpp"
#include "window/offscreen_video.hpp"

namespace {

namespace fs = std::filesystem;
using bv_base::testing::TempDir;
using bv_engine::testing::offscreen_video;
using bv_engine::launcher::Launcher;
using Kind = bv_engine::gamedata::SetupFlow::SetupAction::Kind;

// Drives a launcher: `on_frame` runs after each redraw with the frame's number.
class Driver final : public bv_engine::window::Handler {
 public:
  Driver(Launcher& l, std::function<void(int)> on_frame) : launcher_(l), on_frame_(std::move(on_frame)) {}
  void resumed(bv_engine::window::EventLoop& loop) override { launcher_.resumed(loop); }
  void window_event(bv_engine::window::EventLoop& loop, const SDL_Event& e) override { launcher_.window_event(loop, e); }
  void redraw(bv_engine::window::EventLoop& loop) override {
    launcher_.redraw(loop);
    on_frame_(++frames);
    if (frames > 20000) loop.exit();  // a hung flow fails the test instead of the suite
  }
  void exiting(bv_engine::window::EventLoop& loop) override { launcher_.exiting(loop); }
  int frames = 0;

 private:
  Launcher& launcher_;
  std::function<void(int)> on_frame_;
};

void push_close() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

const fs::path& install() { return bv_import::testing::small_install(); }

TEST(Launcher, ClosingTheWindowDuringAnImportKeepsTheOldTree) {
  ASSERT_TRUE(offscreen_video()) << SDL_GetError();
  TempDir dir("launcher_close");
  fs::create_directories(dir / "gamedata" / "data");
  std::ofstream(dir / "gamedata" / "data" / "old.ron") << "the old tree";
  std::ofstream(dir / "gamedata" / ".ours-version") << "0.4.2";  // an earlier import
  const auto before = bv_import::testing::tree_snapshot(dir / "gamedata");
  bool booted = false;
  auto launcher = Launcher::first_run(dir / "gamedata", dir / "gamedata", [&](const fs::path&) {
    booted = true;
    return tl::expected<std::unique_ptr<bv_engine::app::App>, std::string>(tl::unexpected(std::string("no game")));
  }, bv_engine::gamedata::SetupFlow(false, dir / "gamedata", std::nullopt, std::nullopt, false));
  bool saw_progress = false;
  Driver driver(*launcher, [&](int) {
    auto* flow = launcher->flow();
    if (!flow) return;
    if (!flow->importing() && !saw_progress) {
      flow->handle({Kind::Import, install().string()});
      saw_progress = flow->state.progress.has_value();
    } else if (flow->importing()) {
      push_close();
    }
  });
  const auto ran = bv_engine::window::run_handler(driver);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(saw_progress);
  EXPECT_FALSE(launcher->take_error());
  EXPECT_FALSE(booted) << "no game starts after a close";
  EXPECT_EQ(bv_import::testing::tree_snapshot(dir / "gamedata"), before);
  EXPECT_FALSE(fs::exists(dir / "gamedata.tmp"));
}

TEST(Launcher, ABootFailureAfterTheImportEndsWithItsText) {
  ASSERT_TRUE(offscreen_video()) << SDL_GetError();
  TempDir dir("launcher_boot");
  std::optional<fs::path> booted;
  auto launcher = Launcher::first_run(dir / "gamedata", dir / "gamedata", [&](const fs::path& folder) {
    booted = folder;
    return tl::expected<std::unique_ptr<bv_engine::app::App>, std::string>(tl::unexpected(std::string("no game")));
  }, bv_engine::gamedata::SetupFlow(false, dir / "gamedata", std::nullopt, dir / "logs", false));
  Driver driver(*launcher, [&](int frame) {
    auto* flow = launcher->flow();
    if (!flow) return;
    if (frame == 1) flow->handle({Kind::Import, install().string()});
    if (flow->has_pending()) flow->handle({Kind::Continue, {}});
  });
  const auto ran = bv_engine::window::run_handler(driver);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(booted, dir / "gamedata");
  EXPECT_EQ(launcher->take_error(), "no game");
  EXPECT_EQ(launcher->phase(), Launcher::Phase::Done);
  EXPECT_TRUE(fs::exists(dir / "gamedata" / "missions" / "bv1_1.ron"));
}

TEST(Launcher, TheGameAfterTheImportDrawsTheMainMenuInTheSameWindow) {
  ASSERT_TRUE(offscreen_video()) << SDL_GetError();
  TempDir dir("launcher_game");
  const fs::path assets = fs::path(BV_SOURCE_DIR) / "assets";
  auto launcher = Launcher::first_run(dir / "gamedata", dir / "gamedata", [&](const fs::path&) {
    using Built = tl::expected<std::unique_ptr<bv_engine::app::App>, std::string>;
    auto engine = bv_engine::testing::own_engine(dir / "user", assets);
    if (!engine || !engine->boot()) return Built(tl::unexpected(std::string("the engine did not boot")));
    return Built(std::make_unique<bv_engine::app::App>(std::move(*engine), assets, false));
  }, bv_engine::gamedata::SetupFlow(false, dir / "gamedata", std::nullopt, dir / "logs", false));
  const fs::path shot = dir / "user" / "screenshots" / "screenshot_00001.png";
  int game_frames = 0;
  Driver driver(*launcher, [&](int frame) {
    if (auto* flow = launcher->flow()) {
      if (frame == 1) flow->handle({Kind::Import, install().string()});
      if (flow->has_pending()) flow->handle({Kind::Continue, {}});
      return;
    }
    auto* app = launcher->app();
    if (!app) return;
    ++game_frames;
    // A few frames for the menus to settle, then the frame is saved as the screenshot key does.
    if (game_frames == 5)
      bv_engine::client::client_of(app->engine().host)->glue.screenshot_request = "screenshots/screenshot_00001.png";
    if (game_frames > 5 && fs::exists(shot)) push_close();
  });
  const auto ran = bv_engine::window::run_handler(driver);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(launcher->take_error());
  ASSERT_EQ(launcher->phase(), Launcher::Phase::Game);
  EXPECT_TRUE(launcher->app()->engine().host.quit) << "closing the window quits the game";
  EXPECT_EQ(launcher->app()->engine().menu->mode, bv_engine::menu::Mode::Shell);
  const auto picture = bv_assets::image::load(shot);
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_GE(bv_render::testing::sampled_colours(picture->pixels, picture->channels), bv_render::testing::kBlankBelow)
      << "the game window is blank";
}

}  // namespace
