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
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/server/mission_exec.hpp"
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
  // The launcher is kept by reference and must outlive the driver. The callback is owned, but what
  // it captures by reference must last through the run as well.
  Driver(Launcher& l, std::function<void(int)> on_frame) : launcher_(l), on_frame_(std::move(on_frame)) {}
  // The handlers pass their calls straight on, so the launcher runs as it would without the
  // driver; redraw alone adds something.
  void resumed(bv_engine::window::EventLoop& loop) override { launcher_.resumed(loop); }
  void window_event(bv_engine::window::EventLoop& loop, const SDL_Event& e) override { launcher_.window_event(loop, e); }
  void redraw(bv_engine::window::EventLoop& loop) override {
    // The launcher draws first, so the callback sees the state this frame left behind, and what it
    // changes or queues takes effect afterwards.
    launcher_.redraw(loop);
    // Counted before the call, so the first frame is number 1, which the tests compare with.
    on_frame_(++frames);
    if (frames > 20000) loop.exit();  // a hung flow fails the test instead of the suite
  }
  void mouse_motion(bv_engine::window::EventLoop& loop, double dx, double dy) override {
    launcher_.mouse_motion(loop, dx, dy);
  }
  void exiting(bv_engine::window::EventLoop& loop) override { launcher_.exiting(loop); }
  int frames = 0;

 private:
  Launcher& launcher_;
  std::function<void(int)> on_frame_;
};

// The event is only queued here and handled when the loop next reads the queue. Callers may push
// it in several frames, and since offscreen_video() keeps SDL running, unread ones can outlast a
// run.
void push_close() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

const fs::path& install() { return bv_import::testing::small_install(); }

// The flow of these tests keeps the importer's stand-in mission pictures: the renderer has a
// test of its own.
bv_engine::gamedata::SetupFlow flow_into(const fs::path& target, std::optional<fs::path> logs) {
  bv_engine::gamedata::SetupFlow flow(false, target, std::nullopt, std::move(logs), false);
  flow.pictures = false;
  return flow;
}

TEST(Launcher, ClosingTheWindowDuringAnImportKeepsTheOldTree) {
  ASSERT_TRUE(offscreen_video()) << SDL_GetError();
  TempDir dir("launcher_close");
  // The target starts with a data file and a version marker, so there is an old tree to lose. The
  // snapshot taken before the run is what the result is compared with.
  fs::create_directories(dir / "gamedata" / "data");
  std::ofstream(dir / "gamedata" / "data" / "old.ron") << "the old tree";
  std::ofstream(dir / "gamedata" / ".ours-version") << "0.4.2";  // an earlier import
  const auto before = bv_import::testing::tree_snapshot(dir / "gamedata");
  bool booted = false;
  // No game is needed, so the callback only records that it was called and fails. A wrong call
  // would show in the flag, and its text would come out of take_error().
  auto launcher = Launcher::first_run(dir / "gamedata", dir / "gamedata", [&](const fs::path&) {
    booted = true;
    return tl::expected<std::unique_ptr<bv_engine::app::App>, std::string>(tl::unexpected(std::string("no game")));
  }, flow_into(dir / "gamedata", std::nullopt));
  bool saw_progress = false;
  Driver driver(*launcher, [&](int) {
    auto* flow = launcher->flow();
    if (!flow) return;
    // The import is asked for again in each frame until progress shows, and then not again, even
    // after it has stopped. The close is pushed from a later frame, when the import is known to be
    // running.
    if (!flow->importing() && !saw_progress) {
      flow->handle({Kind::Import, install().string()});
      saw_progress = flow->state.progress.has_value();
    } else if (flow->importing()) {
      push_close();
    }
  });
  const auto ran = bv_engine::window::run_handler(driver);
  ASSERT_TRUE(ran) << ran.error();
  // Without this the test could pass with no import ever started, since the old tree would be
  // unchanged then too.
  EXPECT_TRUE(saw_progress);
  EXPECT_FALSE(launcher->take_error());
  EXPECT_FALSE(booted) << "no game starts after a close";
  EXPECT_EQ(bv_import::testing::tree_snapshot(dir / "gamedata"), before);
  // A stopped import must leave no working folder beside the target either.
  EXPECT_FALSE(fs::exists(dir / "gamedata.tmp"));
}

TEST(Launcher, ABootFailureAfterTheImportEndsWithItsText) {
  ASSERT_TRUE(offscreen_video()) << SDL_GetError();
  TempDir dir("launcher_boot");
  std::optional<fs::path> booted;
  auto launcher = Launcher::first_run(dir / "gamedata", dir / "gamedata", [&](const fs::path& folder) {
    booted = folder;
    return tl::expected<std::unique_ptr<bv_engine::app::App>, std::string>(tl::unexpected(std::string("no game")));
  }, flow_into(dir / "gamedata", dir / "logs"));
  Driver driver(*launcher, [&](int frame) {
    auto* flow = launcher->flow();
    if (!flow) return;
    // The import is asked for once, in the first frame, and Continue is sent when the flow reports
    // something pending. No close is pushed, so the failed boot itself has to end the run.
    if (frame == 1) flow->handle({Kind::Import, install().string()});
    if (flow->has_pending()) flow->handle({Kind::Continue, {}});
  });
  const auto ran = bv_engine::window::run_handler(driver);
  // A failed boot is not a failure of the event loop: the run returns normally and the text is
  // fetched from the launcher.
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(booted, dir / "gamedata");
  EXPECT_EQ(launcher->take_error(), "no game");
  EXPECT_EQ(launcher->phase(), Launcher::Phase::Done);
  // The imported files stay on disk although the game did not start.
  EXPECT_TRUE(fs::exists(dir / "gamedata" / "missions" / "bv1_1.ron"));
}

TEST(Launcher, TheGameAfterTheImportDrawsTheMainMenuInTheSameWindow) {
  ASSERT_TRUE(offscreen_video()) << SDL_GetError();
  TempDir dir("launcher_game");
  const fs::path assets = fs::path(BV_SOURCE_DIR) / "assets";
  auto launcher = Launcher::first_run(dir / "gamedata", dir / "gamedata", [&](const fs::path&) {
    using Built = tl::expected<std::unique_ptr<bv_engine::app::App>, std::string>;
    // The engine reads the repository's assets and not the folder just imported, whose path the
    // callback ignores. What it writes, the screenshot among it, goes under the temporary user
    // folder.
    auto engine = bv_engine::testing::own_engine(dir / "user", assets);
    if (!engine || !engine->boot()) return Built(tl::unexpected(std::string("the engine did not boot")));
    return Built(std::make_unique<bv_engine::app::App>(std::move(*engine), assets, false));
  }, flow_into(dir / "gamedata", dir / "logs"));
  const fs::path shot = dir / "user" / "screenshots" / "screenshot_00001.png";
  int game_frames = 0;
  Driver driver(*launcher, [&](int frame) {
    // While there is a flow the callback returns early, so game_frames counts only frames of the
    // game, however long the import took.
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
    // The close waits for the file instead of a fixed number of frames. If it never appears, the
    // driver's frame limit ends the run and loading the picture fails.
    if (game_frames > 5 && fs::exists(shot)) push_close();
  });
  const auto ran = bv_engine::window::run_handler(driver);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_FALSE(launcher->take_error());
  // Closing the window leaves the phase at Game, unlike a failed boot, which ends in Done. It is
  // asserted because the lines below dereference the app.
  ASSERT_EQ(launcher->phase(), Launcher::Phase::Game);
  EXPECT_TRUE(launcher->app()->engine().host.quit) << "closing the window quits the game";
  EXPECT_EQ(launcher->app()->engine().menu->mode, bv_engine::menu::Mode::Shell);
  const auto picture = bv_assets::image::load(shot);
  ASSERT_TRUE(picture) << picture.error();
  // An empty window would still give a readable picture, so the test also asks for a minimum of
  // different colours among the sampled pixels.
  EXPECT_GE(bv_render::testing::sampled_colours(picture->pixels, picture->channels), bv_render::testing::kBlankBelow)
      << "the game window is blank";
}

// Scripted keys and mouse on a --mission run: W moves the development camera along its view, the
// Left arrow turns it left, released keys leave it where it is, and a right-button drag turns it
// by 0.003 radians a pixel. (How far a frame moves it and the pitch limit: FrameDevCamera.)
TEST(Launcher, TheDevelopmentCameraOfAMissionRunMovesUnderItsKeys) {
  ASSERT_TRUE(offscreen_video()) << SDL_GetError();
  TempDir dir("launcher_dev_camera");
  const fs::path assets = fs::path(BV_SOURCE_DIR) / "assets";
  auto engine = bv_engine::testing::own_engine(dir / "user", assets);
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->boot());
  // The mission is loaded while the test still owns the engine; the engine is moved into the app
  // below and must not be used here after that.
  const auto loaded = bv_engine::mission::load_dev_mission(engine->host, "missions/poweruptest.ron");
  ASSERT_TRUE(loaded) << loaded.error();
  auto launcher = Launcher::game(std::make_unique<bv_engine::app::App>(std::move(*engine), assets, true),
                                 dir / "gamedata", [](const fs::path&) {
                                   return tl::expected<std::unique_ptr<bv_engine::app::App>, std::string>(
                                       tl::unexpected(std::string("no second game")));
                                 });
  // Keys go through SDL's queue like real ones. Only the type, state and scancode are filled in;
  // the rest of the event stays zero.
  const auto push_key = [](SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
  };
  using Camera = bv_engine::frame::DevCamera;
  std::vector<Camera> seen;  // the camera at the start of each phase
  int phase_frame = 0;
  Driver driver(*launcher, [&](int frame) {
    auto* app = launcher->app();
    const auto* frontend = app ? app->frontend() : nullptr;
    // Frames before the scene exists do not count towards a phase. After 2000 frames without one
    // the window is closed, and the size check below reports it.
    if (!frontend || !frontend->scene) {
      if (frame > 2000) push_close();
      return;
    }
    // True in counted frames 1, 6, 11, 16 and 21, so each input has five frames to act before the
    // next snapshot.
    if (++phase_frame % 5 != 1) return;  // a few frames per phase
    // The camera is copied before the phase's input is pushed, so each entry shows the effect of
    // the phase before: seen[1] follows W, seen[2] the Left arrow, seen[3] the pause and seen[4]
    // the drag.
    seen.push_back(frontend->dev_camera);
    switch (seen.size()) {
      case 1: push_key(SDL_SCANCODE_W, true); break;
      case 2: push_key(SDL_SCANCODE_W, false); push_key(SDL_SCANCODE_LEFT, true); break;
      case 3: push_key(SDL_SCANCODE_LEFT, false); break;
      case 4:
        // The order matters: the motion has to arrive while the right button is down to count as a
        // drag.
        for (const Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEMOTION, SDL_MOUSEBUTTONUP}) {
          SDL_Event e{};
          e.type = type;
          if (type == SDL_MOUSEMOTION) {
            // 100 pixels at 0.003 radians give the 0.3 of yaw checked below. The -50, an upward
            // movement in SDL, gives 0.15 of pitch with the sign turned round.
            e.motion.xrel = 100;
            e.motion.yrel = -50;
          } else {
            e.button.button = SDL_BUTTON_RIGHT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
          }
          SDL_PushEvent(&e);
        }
        break;
      default: push_close();
    }
  });
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // close requests an earlier test left queued
  const auto ran = bv_engine::window::run_handler(driver);
  ASSERT_TRUE(ran) << ran.error();
  // The checks below index up to seen[4], so fewer than five snapshots must stop the test here.
  ASSERT_GE(seen.size(), 5u) << "the mission's scene was never built";
  const auto moved = seen[1].position - seen[0].position;
  ASSERT_GT(bv_assets::math::length(moved), 0.0f) << "W did not move the camera";
  // With a forward vector of length 1, the dot product is the distance times the cosine of the
  // angle between them, so 0.99 allows about 8 degrees off the view.
  EXPECT_GT(bv_assets::math::dot(moved, seen[0].forward()), 0.99f * bv_assets::math::length(moved)) << "along its view";
  EXPECT_EQ(seen[1].yaw, seen[0].yaw);
  EXPECT_LT(seen[2].yaw, seen[1].yaw) << "the Left arrow turns it left";
  // Compared exactly: each release was pushed right after a snapshot and has to be handled before
  // the camera moves again, or these two would differ.
  EXPECT_EQ(seen[3].position, seen[2].position) << "released keys leave it";
  EXPECT_EQ(seen[3].yaw, seen[2].yaw);
  // The sums are rounded in float, so these two allow a few units in the last place where the
  // checks above want equality.
  EXPECT_FLOAT_EQ(seen[4].yaw, seen[3].yaw + 0.3f) << "a right-button drag turns it";
  EXPECT_FLOAT_EQ(seen[4].pitch, seen[3].pitch + 0.15f);
}

}  // namespace
