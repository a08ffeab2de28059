// The frame driver's GPU side under Mesa: a loaded mission becomes a scene with its renderer and
// effect state; settings that change uploaded data build a new renderer, others update the live
// one; a dropped mission drops them all; a frame without a game is the cleared background with
// the frame counter over it; a scene due while the loading screen is up waits a frame for it, and
// a game chosen in the menus waits for a frame of the loading screen before it loads.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/testing/battle.hpp>
#include <bv_render/testing/headless.hpp>

#include "bv_engine/frame/driver.hpp"
#include "bv_engine/host/canvas.hpp"
#include "bv_engine/menu/backend.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/server/mission_exec.hpp"
#include "bv_engine/scene/content.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_render/testing/files.hpp"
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
  auto& prefs = shell::of(engine->host.shell).prefs;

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
  engine->menu->sync(shell::of(engine->host.shell), engine->host.canvas, engine->host.sched.now);
  ASSERT_EQ(engine->menu->shell.top(), bv_menu::Screen::Loading);
  ASSERT_TRUE(mission::exec_mission(engine->host, "missions/poweruptest.ron"));
  frontend->step(*engine, 0.0f);
  EXPECT_FALSE(frontend->scene) << "this frame shows the loading screen";
  frontend->step(*engine, 0.0f);
  EXPECT_TRUE(frontend->scene);
  EXPECT_TRUE(frontend->renderer);

  // Without the loading screen (a mission changed in a game) the scene is built at once.
  canvas::set_content_raw(engine->host.canvas, engine->host.sched.now, canvas::PlayGui);
  engine->menu->sync(shell::of(engine->host.shell), engine->host.canvas, engine->host.sched.now);
  ASSERT_NE(engine->menu->shell.top(), bv_menu::Screen::Loading);
  ASSERT_TRUE(mission::exec_mission(engine->host, "missions/poweruptest.ron"));
  frontend->step(*engine, 0.0f);
  EXPECT_EQ(frontend->perf.counters["scene rebuilds"], 2u);
}

// A booted engine over `assets` with its menus and the player "Ann"; none when any of it fails.
std::optional<engine::Engine> engine_with_player(const std::filesystem::path& data, const std::filesystem::path& assets) {
  auto engine = testing::own_engine(data, assets);
  if (!engine || !engine->boot() || !engine->menu) return std::nullopt;
  if (!menu::Backend(engine->menu->data, engine->host).create_player("Ann")) return std::nullopt;
  return engine;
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
  auto engine = engine_with_player(tmp / "user", std::filesystem::path(BV_SOURCE_DIR) / "assets");
  ASSERT_TRUE(engine);
  auto& host = engine->host;
  auto& bridge = *engine->menu;
  auto frontend = Frontend::create(*g->device, gpu::TextureFormat::rgba8_unorm_srgb, host.fs.root(), false);
  ASSERT_TRUE(frontend) << frontend.error();
  auto target = gpu::render_target(*g->device, "frame", 320, 180, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(target) << target.error();
  const gfx::FrameTarget frame{*g->device, *target, 320, 180};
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
  bridge.choose(MenuAction{MenuAction::QuickPlay{}}, engine->host);
  EXPECT_EQ(bridge.shell.top(), Screen::Loading);
  EXPECT_EQ(host.canvas.content(), loading);
  frontend->draw(*engine, frame, 16.0f);
  bridge.apply(MenuAction{MenuAction::LeaveGame{}}, engine->host);
  frontend->step(*engine, 16.0f);
  EXPECT_EQ(bridge.shell.stack, solo);
  EXPECT_EQ(host.canvas.content(), menus);
  EXPECT_FALSE(host.play.mission);

  bridge.choose(MenuAction{MenuAction::QuickPlay{}}, engine->host);
  frontend->step(*engine, 16.0f);
  EXPECT_FALSE(host.play.mission) << "no frame has shown the loading screen yet";
  frontend->draw(*engine, frame, 16.0f);
  EXPECT_FALSE(host.play.mission);
  frontend->step(*engine, 16.0f);
  EXPECT_TRUE(host.play.mission) << "the load follows the frame of the loading screen";
  EXPECT_FALSE(bridge.pending_start);
}

// An asset tree of the program's own files with the four tanks and brain jars of the garage
// (box tanks of the render tests) beside them.
std::filesystem::path own_tree_with_tanks(const std::filesystem::path& at) {
  namespace fs = std::filesystem;
  const fs::path own = fs::path(BV_SOURCE_DIR) / "assets";
  // A copy, not links: names that lead out of the tree are not followed (3 MB).
  fs::copy(own, at, fs::copy_options::recursive);
  const auto tanks = bv_render::testing::write_tanks(at / "models" / "tanks");
  for (const char* name : {"tank01.dts", "tank02.dts", "tank03.dts", "tank05.dts"})
    fs::copy_file(tanks.hull, at / "models" / "tanks" / name);
  for (const char* name : {"brainjar01.dts", "brainjar02.dts", "brainjar03.dts", "brainjar04.dts"})
    fs::copy_file(tanks.turret, at / "models" / "tanks" / name);
  return at;
}

// The own tree with box tanks and "missions/preloadtest.ron": the power-up arena with one more
// definition, whose shape (a box tank) is in the tree.
std::filesystem::path tree_with_preload_arena(const std::filesystem::path& at) {
  const auto tree = own_tree_with_tanks(at);
  std::ifstream in(tree / "missions" / "poweruptest.ron");
  std::string arena{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto defs = arena.find("defs: [");
  EXPECT_NE(defs, std::string::npos);
  if (defs != std::string::npos)
    arena.insert(defs + 7, "\n    PowerUpDef(name: \"PreloadProbe\", shape: \"models/tanks/tank01.dts\"),");
  bv_render::testing::write_file(tree / "missions" / "preloadtest.ron", arena);
  return tree;
}

// A mission's load preloads every shape and picture its definitions name (tanks, projectiles,
// pads; here the power-up arena's, with a definition whose shape is a box tank) into the new renderer, and notes the
// preload's time and the texture caches after the
// trim. The load statistics are read once per process: the load runs in a process of its own.
TEST(FrameScene, AMissionLoadPreloadsWhatItDrawsAndNotesIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The load runs in a function so that the folders and the engine are gone before the child
  // process exits (std::exit runs no destructors of the caller's scope).
  const auto load = [] {
    ::setenv("BV_LOAD_STATS", "1", 1);
    auto g = bv_render::testing::headless_gpu();
    bv_base::testing::TempDir tmp("frame_scene_preload");
    auto engine = testing::own_engine(tmp / "user", tree_with_preload_arena(tmp / "assets"));
    if (!g || !engine) return 2;
    auto frontend = Frontend::create(*g->device, gpu::TextureFormat::rgba8_unorm_srgb, engine->host.fs.root(), false);
    if (!frontend || !mission::exec_mission(engine->host, "missions/preloadtest.ron")) return 3;
    frontend->step(*engine, 0.0f);
    if (!frontend->renderer) return 4;
    const auto lists = scene::preload_assets(*engine);
    const auto& meshes = frontend->renderer->dynamic->meshes;
    if (lists.shapes.empty()) return 5;
    const bool all = std::all_of(lists.shapes.begin(), lists.shapes.end(),
                                 [&](const auto& p) { return meshes.contains(p); });
    return all ? 0 : 6;
  };
  EXPECT_EXIT(std::exit(load()),
      ::testing::ExitedWithCode(0),
      "\\[load\\] preload total: [0-9]+\\.[0-9] ms\n.*\\[load\\] texture caches after trim: layers [0-9]+ MB, "
      "normal maps [0-9]+ MB, mips [0-9]+ MB\n");
}


// The Garage asks for its tank: the frame that paints the menus renders it, the next frames draw
// it in the preview's place (read back from the frame) and turn it as the seconds pass.
TEST(FrameMenus, TheGarageShowsItsTankTurning) {
  using bv_menu::Screen;
  auto g = bv_render::testing::headless_gpu();
  ASSERT_TRUE(g) << g.error();
  gpu::Device& device = *g->device;
  bv_base::testing::TempDir tmp("frame_garage");
  auto engine = engine_with_player(tmp / "user", own_tree_with_tanks(tmp / "assets"));
  ASSERT_TRUE(engine);
  auto& host = engine->host;
  auto& bridge = *engine->menu;
  auto frontend = Frontend::create(device, gpu::TextureFormat::rgba8_unorm_srgb, host.fs.root(), false);
  ASSERT_TRUE(frontend) << frontend.error();
  constexpr std::uint32_t kW = 640, kH = 360;  // the menus at half scale
  auto target = gpu::render_target(device, "frame", kW, kH, gpu::TextureFormat::rgba8_unorm_srgb);
  ASSERT_TRUE(target) << target.error();
  const gfx::FrameTarget frame{device, *target, kW, kH};
  host.canvas.created = true;
  canvas::set_content_raw(host.canvas, host.sched.now, canvas::tankSelectionGui);
  frontend->step(*engine, 16.0f);
  bridge.shell.reset(Screen::MainMenu);
  bridge.shell.open(Screen::Garage);
  bridge.shell.new_player.reset();
  bridge.data.tutorial_prompt = false;

  // The preview's place on the 1280 x 720 canvas: (400, 156) to (920, 576), here at half size.
  const auto preview_area = [&] {
    auto rgba = gpu::read_rgba(device, *target, kW, kH);
    EXPECT_TRUE(rgba) << rgba.error();
    std::vector<std::uint8_t> area;
    for (std::uint32_t y = 78; rgba && y < 288; ++y)
      area.insert(area.end(), rgba->begin() + (y * kW + 200) * 4, rgba->begin() + (y * kW + 460) * 4);
    return area;
  };
  frontend->draw(*engine, frame, 16.0f);
  const auto label_only = preview_area();
  ASSERT_TRUE(bridge.data.preview) << "the first frame renders the asked-for tank";
  EXPECT_FALSE(bridge.data.preview_request) << "the request is served";
  const auto& preview = frontend->menu_layer->preview();
  ASSERT_TRUE(preview);
  EXPECT_EQ(bridge.data.preview_tank, menu::Backend(bridge.data, engine->host).selected_tank());
  EXPECT_EQ(preview->width, 520u / 2);
  EXPECT_EQ(preview->height, 420u / 2);
  const auto pixels = gpu::read_rgba(device, preview->target, preview->width, preview->height);
  ASSERT_TRUE(pixels) << pixels.error();
  std::size_t covered = 0;
  for (std::size_t i = 3; i < pixels->size(); i += 4) covered += (*pixels)[i] > 0 ? 1 : 0;
  EXPECT_GT(covered, pixels->size() / 4 / 20) << "the tank covers part of its picture";

  frontend->draw(*engine, frame, 16.0f);
  const auto with_tank = preview_area();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < with_tank.size(); i += 4) changed += with_tank[i] != label_only[i] ? 1 : 0;
  EXPECT_GT(changed, with_tank.size() / 4 / 20) << "the menus draw the tank where the label was";

  const float angle = preview->angle;
  frontend->start -= std::chrono::seconds(5);
  frontend->draw(*engine, frame, 16.0f);
  EXPECT_GE(preview->angle, angle + 5.0f * menu_gpu::kPreviewTurnRate) << "it turns with the clock";
  EXPECT_LT(preview->angle, angle + 6.0f * menu_gpu::kPreviewTurnRate);
}

}  // namespace
}  // namespace bv_engine::frame
