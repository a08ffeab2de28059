// The frame driver's GPU side under Mesa: a loaded mission becomes a scene with its renderer and
// effect state; settings that change uploaded data build a new renderer, others update the live
// one; a dropped mission drops them all; a frame without a game is the cleared background with
// the frame counter over it; a scene due while the loading screen is up waits a frame for it, and
// a game chosen in the menus waits for a frame of the loading screen before it loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/testing/headless.hpp>

#include "bv_engine/frame/frontend.hpp"
#include "bv_engine/host/canvas.hpp"
#include "bv_engine/menu/backend.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/shell/shell.hpp"
#include "own_engine.hpp"

namespace bv_engine::frame {
namespace {

namespace gpu = bv_render::gpu;

TEST(FrameScene, MissionsBuildTheSceneAndSettingsRebuildOrUpdateTheRenderer) {
  auto g = bv_render::testing::headless_gpu();
  ASSERT_TRUE(g) << g.error();
  gpu::Device& device = *g->device;
  bv_base::testing::TempDir tmp("frame_scene");
  auto engine = testing::own_engine(tmp / "user");
  ASSERT_TRUE(engine);
  auto frontend = Frontend::create(device, gpu::TextureFormat::rgba8_unorm_srgb, engine->host.fs.root(), false);
  ASSERT_TRUE(frontend) << frontend.error();
  auto& prefs = shell::of(engine->host).prefs;

  ASSERT_TRUE(mission::exec_mission(engine->host, "missions/poweruptest.ron"));
  frontend->step(*engine, 0.0f);
  ASSERT_TRUE(frontend->scene);
  ASSERT_TRUE(frontend->renderer);
  EXPECT_TRUE(frontend->effects);
  EXPECT_TRUE(frontend->first_frame_pending);
  ASSERT_TRUE(frontend->last_settings);
  EXPECT_EQ(frontend->last_settings->anisotropy, 16);
  EXPECT_EQ(frontend->perf.counters["scene rebuilds"], 1u);
  EXPECT_EQ(frontend->perf.counters["renderer creations"], 1u);

  // The render scale is applied in place.
  prefs.set("video.render_scale", "0.5");
  frontend->step(*engine, 0.0f);
  EXPECT_EQ(frontend->perf.counters["renderer creations"], 1u);
  EXPECT_EQ(frontend->renderer->render_scale, 0.5f);
  // The anisotropy is uploaded with the textures: a new renderer.
  prefs.set("video.anisotropy", "0");
  frontend->step(*engine, 0.0f);
  EXPECT_EQ(frontend->perf.counters["renderer creations"], 2u);
  EXPECT_EQ(frontend->renderer->settings.anisotropy, 1);
  frontend->step(*engine, 0.0f);
  EXPECT_EQ(frontend->perf.counters["renderer creations"], 2u) << "unchanged settings rebuild nothing";

  // No game: the background, with the frame counter top right when asked for.
  prefs.set("graphics.show_fps", "TRUE");
  auto target = gpu::render_target(device, "frame", 320, 180, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(target) << target.error();
  frontend->draw(*engine, {device, *target, 320, 180}, 16.0f);
  EXPECT_TRUE(frontend->show_fps);
  auto pixels = gpu::read_rgba(device, *target, 320, 180);
  ASSERT_TRUE(pixels) << pixels.error();
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < pixels->size(); i += 4)
    colours.insert(std::uint32_t((*pixels)[i]) | (std::uint32_t((*pixels)[i + 1]) << 8) | (std::uint32_t((*pixels)[i + 2]) << 16));
  EXPECT_GT(colours.size(), 2u) << "the counter's text is drawn over the background";
  const std::size_t corner = (179 * 320) * 4;  // bottom left: background only
  EXPECT_LT((*pixels)[corner], 60);
  EXPECT_LT((*pixels)[corner + 2], 60);

  // A mission without its group drops the scene, the renderer and the effects.
  engine->host.play.mission.reset();
  engine->host.scene_dirty = true;
  frontend->step(*engine, 0.0f);
  EXPECT_FALSE(frontend->scene);
  EXPECT_FALSE(frontend->renderer);
  EXPECT_FALSE(frontend->effects);
  EXPECT_EQ(frontend->perf.counters["scene rebuilds"], 2u);
}

// A level started from the menus can load within one frame: that frame draws the loading screen,
// and the next one builds the scene, so the window never stays on the screen it was started from.
TEST(FrameScene, ASceneDueUnderTheLoadingScreenIsBuiltOneFrameLater) {
  auto g = bv_render::testing::headless_gpu();
  ASSERT_TRUE(g) << g.error();
  bv_base::testing::TempDir tmp("frame_scene_loading");
  auto engine = testing::own_engine(tmp / "user");
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->boot());
  ASSERT_TRUE(engine->menu);
  auto frontend = Frontend::create(*g->device, gpu::TextureFormat::rgba8_unorm_srgb, engine->host.fs.root(), false);
  ASSERT_TRUE(frontend) << frontend.error();

  engine->host.canvas.created = true;
  canvas::set_content_raw(engine->host.canvas, engine->host.sched.now, canvas::loadingGui);
  engine->menu->sync(*engine);
  ASSERT_EQ(engine->menu->shell.top(), bv_menu::Screen::Loading);
  ASSERT_TRUE(mission::exec_mission(engine->host, "missions/poweruptest.ron"));
  frontend->step(*engine, 0.0f);
  EXPECT_FALSE(frontend->scene) << "this frame shows the loading screen";
  frontend->step(*engine, 0.0f);
  EXPECT_TRUE(frontend->scene);
  EXPECT_TRUE(frontend->renderer);

  // Without the loading screen (a mission changed in a game) the scene is built at once.
  canvas::set_content_raw(engine->host.canvas, engine->host.sched.now, canvas::PlayGui);
  engine->menu->sync(*engine);
  ASSERT_NE(engine->menu->shell.top(), bv_menu::Screen::Loading);
  ASSERT_TRUE(mission::exec_mission(engine->host, "missions/poweruptest.ron"));
  frontend->step(*engine, 0.0f);
  EXPECT_EQ(frontend->perf.counters["scene rebuilds"], 2u);
}

// A game chosen in the menus loads on the engine thread for seconds (the rules server's load and
// the client's phases in one frame): it starts only after a frame has drawn the loading screen,
// so the window does not stay on the screen it was chosen on. A start cancelled before it began
// goes back to that screen.
TEST(FrameScene, AGameChosenInTheMenusLoadsAfterAFrameOfTheLoadingScreen) {
  using bv_menu::MenuAction;
  using bv_menu::Screen;
  auto g = bv_render::testing::headless_gpu();
  ASSERT_TRUE(g) << g.error();
  bv_base::testing::TempDir tmp("frame_scene_start");
  auto engine = testing::own_engine(tmp / "user");
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->boot());
  ASSERT_TRUE(engine->menu);
  auto& host = engine->host;
  auto& bridge = *engine->menu;
  ASSERT_TRUE(menu::Backend(bridge.data, *engine).create_player("Ann"));
  auto frontend = Frontend::create(*g->device, gpu::TextureFormat::rgba8_unorm_srgb, host.fs.root(), false);
  ASSERT_TRUE(frontend) << frontend.error();
  auto target = gpu::render_target(*g->device, "frame", 320, 180, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(target) << target.error();
  const FrameTarget frame{*g->device, *target, 320, 180};
  host.canvas.created = true;
  canvas::set_content_raw(host.canvas, host.sched.now, canvas::tankSelectionGui);
  frontend->step(*engine, 16.0f);
  bridge.shell.reset(Screen::MainMenu);
  bridge.shell.open(Screen::Solo);
  const std::vector<Screen> solo{Screen::MainMenu, Screen::Solo};
  ASSERT_EQ(bridge.shell.stack, solo);
  const std::optional<std::uint8_t> menus = canvas::tankSelectionGui;
  const std::optional<std::uint8_t> loading = canvas::loadingGui;

  // Cancelled on the loading screen before the load began: back on the campaign screen.
  bridge.choose(MenuAction{MenuAction::QuickPlay{}}, *engine);
  EXPECT_EQ(bridge.shell.top(), Screen::Loading);
  EXPECT_EQ(host.canvas.content(), loading);
  frontend->draw(*engine, frame, 16.0f);
  bridge.apply(MenuAction{MenuAction::LeaveGame{}}, *engine);
  frontend->step(*engine, 16.0f);
  EXPECT_EQ(bridge.shell.stack, solo);
  EXPECT_EQ(host.canvas.content(), menus);
  EXPECT_FALSE(host.play.mission);

  bridge.choose(MenuAction{MenuAction::QuickPlay{}}, *engine);
  frontend->step(*engine, 16.0f);
  EXPECT_FALSE(host.play.mission) << "no frame has shown the loading screen yet";
  frontend->draw(*engine, frame, 16.0f);
  EXPECT_FALSE(host.play.mission);
  frontend->step(*engine, 16.0f);
  EXPECT_TRUE(host.play.mission) << "the load follows the frame of the loading screen";
  EXPECT_FALSE(bridge.pending_start);
}

}  // namespace
}  // namespace bv_engine::frame
