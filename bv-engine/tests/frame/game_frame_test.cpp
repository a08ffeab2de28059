// The frame driver draws a running game under Mesa: the game's tanks stand in the 3-D view
// where the world has them, an explosion lights the scene, the HUD is drawn over it, and the
// round's results are drawn over the dimmed game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/quiet_engine.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/testing/headless.hpp>

#include "bv_engine/frame/driver.hpp"
#include "bv_engine/frame/view.hpp"
#include "bv_engine/tick/step.hpp"
#include "bv_engine/host/canvas.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "own_engine.hpp"

namespace bv_engine::frame {
namespace {

namespace gpu = bv_render::gpu;
using bv_assets::math::Vec3;

constexpr std::uint32_t kWidth = 480;
constexpr std::uint32_t kHeight = 270;

struct Pixel {
  int x = 0, y = 0;
};

// Where a world point lands on the target (rows from the top), none behind the camera.
std::optional<Pixel> project(const gfx::GameView& view, Vec3 p) {
  const float aspect = static_cast<float>(kWidth) / static_cast<float>(kHeight);
  const auto m = view.camera.view_proj_fov(aspect, 2000.0f, bv_render::render::view::vertical_fov(view.fov, aspect));
  const auto clip = bv_render::render::view::transform(m, p);
  if (!(clip[3] > 0.01f)) return std::nullopt;
  return Pixel{static_cast<int>((clip[0] / clip[3] * 0.5f + 0.5f) * kWidth),
               static_cast<int>((0.5f - clip[1] / clip[3] * 0.5f) * kHeight)};
}

// The summed colour difference of two frames in a square of `r` pixels around `at`.
long difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, Pixel at, int r) {
  long sum = 0;
  for (int y = std::max(at.y - r, 0); y < std::min(at.y + r, static_cast<int>(kHeight)); ++y)
    for (int x = std::max(at.x - r, 0); x < std::min(at.x + r, static_cast<int>(kWidth)); ++x)
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4 + c;
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
      }
  return sum;
}

// The mean colour value of the columns from `x0` to `x1` over the whole height.
double mean(const std::vector<std::uint8_t>& pixels, std::uint32_t x0, std::uint32_t x1) {
  double sum = 0.0;
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = x0; x < x1; ++x)
      for (std::uint32_t c = 0; c < 3; ++c) sum += pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4 + c];
  return sum / (3.0 * kHeight * (x1 - x0));
}

// A local game on the imported test map with one bot, drawn into a small target under Mesa.
class FrameDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = bv_render::testing::headless_gpu();
    ASSERT_TRUE(made) << made.error();
    g.emplace(std::move(*made));
    auto made_engine = testing::booted_imported_engine(tmp.path());
    ASSERT_TRUE(made_engine) << made_engine.error();
    engine.emplace(std::move(*made_engine));
    testing::host_local_game(*engine, {{"server.max_bots", "1"}, {"server.replace_bots", "1"}}, "missions/bv1_5.ron");
    engine->tick();
    ASSERT_TRUE(testing::enter_local_player(*engine));
    auto made_frontend = Frontend::create(device(), gpu::TextureFormat::rgba8_unorm_srgb, engine->host.fs.root(), false);
    ASSERT_TRUE(made_frontend) << made_frontend.error();
    frontend.emplace(std::move(*made_frontend));
    auto made_target = gpu::render_target(device(), "frame", kWidth, kHeight, gpu::TextureFormat::rgba8_unorm_srgb);
    ASSERT_TRUE(made_target) << made_target.error();
    target.emplace(std::move(*made_target));

    // Into the game: the player and the bot have their tanks.
    auto& host = engine->host;
    const auto ready = [&] {
      return view && frontend->renderer && host.play.sim && host.play.sim->world.tanks.size() >= 2;
    };
    for (int i = 0; i < 600 && !ready(); ++i) {
      frontend->step(*engine, 32.0f);
      view = game_view(*engine);
    }
    ASSERT_TRUE(view) << "no game view";
    ASSERT_TRUE(frontend->renderer) << "no renderer";
    host.canvas.created = true;
    canvas::set_content(host.canvas, host.sched.now, canvas::PlayGui);
    ASSERT_TRUE(host.play.sim);
  }

  gpu::Device& device() { return *g->device; }
  std::vector<std::uint8_t> draw() {
    frontend->draw(*engine, gfx::FrameTarget{device(), *target, kWidth, kHeight}, 0.0f);
    auto pixels = gpu::read_rgba(device(), *target, kWidth, kHeight);
    EXPECT_TRUE(pixels) << pixels.error();
    return pixels ? *pixels : std::vector<std::uint8_t>{};
  }

  std::optional<gpu::Gpu> g;
  bv_base::testing::TempDir tmp{"frame_draw"};
  std::optional<engine::Engine> engine;
  std::optional<Frontend> frontend;
  std::optional<gpu::Texture> target;
  std::optional<gfx::GameView> view;
};

TEST_F(FrameDraw, TanksAreDrawnWhereTheyStandWithLightsAndTheHud) {
  auto& host = engine->host;
  auto& prefs = shell::of(host.shell).prefs;
  auto& sim = *host.play.sim;
  ASSERT_GE(sim.world.tanks.size(), 2u) << "the player and a bot";
  EXPECT_FALSE(view->dynamic.empty()) << "the game view holds the tanks";

  // A tank other than the one the camera follows stands in front of the camera, off centre.
  const Vec3 forward = view->camera.forward();
  const Vec3 right = bv_assets::math::normalize_or_zero(bv_assets::math::cross(forward, Vec3{0, 0, 1}));
  const Vec3 spot = view->camera.position + forward * 9.0f + right * 3.0f;
  const Vec3 away = spot + Vec3{0, 0, -500.0f};
  auto& world = sim.world;
  auto& hooks = dynamic_cast<game::tick::GameStep*>(host.game.get())->hooks();
  const auto own = game::tick::controlled_tank(host.net, host.server, hooks, sim);
  auto* other = [&]() -> bv_game::vehicle::Tank* {
    for (auto& tank : world.tanks)
      if (!own || tank.id != *own) return &tank;
    return nullptr;
  }();
  ASSERT_NE(other, nullptr);
  const auto place = [&](Vec3 at) {
    other->position = at;
    sim.interpolation.poses.erase(other->id);
    sim.interpolation.corrections.erase(other->id);
  };
  place(spot);
  const auto with_tank = draw();
  place(away);
  const auto without_tank = draw();
  ASSERT_FALSE(with_tank.empty());
  const auto at = project(*view, spot);
  ASSERT_TRUE(at);
  ASSERT_GT(at->x, 10);
  ASSERT_LT(at->x, static_cast<int>(kWidth) - 10);
  // Where the tank stands the frame changes a lot; far from it, hardly.
  EXPECT_GT(difference(with_tank, without_tank, *at, 6), 144L * 3 * 20) << "no tank drawn at " << at->x << "," << at->y;
  const Pixel corner{at->x < static_cast<int>(kWidth) / 2 ? static_cast<int>(kWidth) - 20 : 20, static_cast<int>(kHeight) / 2};
  EXPECT_LT(difference(with_tank, without_tank, corner, 6), 144L * 3 * 2);

  // The HUD was laid out and drawn over the game.
  EXPECT_TRUE(frontend->hud_layer);
  EXPECT_GE(frontend->perf.counts["hud draw"], 2u);

  // An explosion that went off lights the scene with its flash.
  place(spot);
  sim.effects.pending.emplace_back("noSuchExplosion", spot);
  draw();
  ASSERT_FALSE(frontend->lights.flashes().empty());
  EXPECT_FALSE(frontend->renderer->point_lights.empty());
  // With dynamic lights switched off the renderer gets none.
  prefs.set("graphics.dynamic_lights", "0");
  frontend->prefs_countdown = 0;
  draw();
  EXPECT_TRUE(frontend->renderer->point_lights.empty());

  // Mouse aim turns the free-aim camera in the frame, before the next tick takes the move.
  ASSERT_TRUE(sim.cameras.free_aim) << "aim mode is on by default";
  sim.cameras.free_aim->yaw = 3.0f;
  sim.cameras.free_aim->pitch = 1.4f;
  host.play.moves.yaw = 0.5f;
  host.play.moves.pitch = -0.2f;
  frontend->accumulator_ms = 0.0f;
  EXPECT_EQ(frontend->step(*engine, 0.0f), 0u);
  EXPECT_NEAR(sim.cameras.free_aim->yaw, 3.5f - 2.0f * 3.14159265f, 1e-4f) << "wrapped into -pi..pi";
  EXPECT_FLOAT_EQ(sim.cameras.free_aim->pitch, 1.45f) << "looking up stops at 1.45";
  EXPECT_EQ(host.play.moves.aim(), (std::pair{0.0f, 0.0f})) << "the movement is taken";
}

// Every pixel of a frame is drawn whatever the target held before: the 3-D view clears it at full
// render scale and at a quarter (drawn small, then scaled up over the whole target), and off the
// play screen, with no 3-D view, the frame clears it itself.
TEST_F(FrameDraw, EveryPixelIsDrawnWhateverTheTargetHeld) {
  auto& host = engine->host;
  const auto left_over = [&] {
    {
      auto fill = device().begin_render_pass(*target, gpu::ClearColor{1, 0, 1, 0});
      EXPECT_TRUE(fill) << fill.error();
    }
    const auto pixels = draw();
    std::size_t kept = 0;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
      kept += pixels[i] == 255 && pixels[i + 1] == 0 && pixels[i + 2] == 255 && pixels[i + 3] == 0;
    }
    return kept;
  };
  for (const char* scale : {"1", "0.25"}) {
    shell::of(host.shell).prefs.set("video.render_scale", scale);
    frontend->step(*engine, 0.0f);
    ASSERT_FLOAT_EQ(frontend->renderer->render_scale, static_cast<float>(std::atof(scale)));
    EXPECT_EQ(left_over(), 0u) << "render scale " << scale;
  }
  canvas::set_content(host.canvas, host.sched.now, canvas::PlayerListGui);
  EXPECT_EQ(left_over(), 0u) << "off the play screen";
}

// At the end of a round the results are drawn over the picture of the game, dimmed, not over a
// black window.
TEST_F(FrameDraw, TheRoundsResultsAreDrawnOverTheDimmedGame) {
  auto& host = engine->host;
  const auto playing = draw();
  server::glue_of(host.server)->with_server(host, [](auto& s, auto& b) { s.cycle_round(b); });
  for (int i = 0; i < 100 && host.canvas.content() != canvas::EndGameGui; ++i) frontend->step(*engine, 32.0f);
  ASSERT_EQ(host.canvas.content(), std::optional<std::uint8_t>(canvas::EndGameGui));
  ASSERT_EQ(menus_in_frame(engine->menu.get(), engine->host.shell), Menus::OverGame);
  (void)draw();  // the menus' first frame
  const auto results = draw();
  ASSERT_FALSE(playing.empty());
  ASSERT_FALSE(results.empty());
  // Left of the results panel (the middle 860 of 1280 points) the game shows through the dim.
  const std::uint32_t strip = kWidth / 8;
  const double game = mean(playing, 2, strip);
  const double under = mean(results, 2, strip);
  EXPECT_GT(game, 10.0) << "the test map draws something";
  EXPECT_GT(under, game * 0.15) << "the game is drawn under the results";
  EXPECT_LT(under, game * 0.8) << "and dimmed";
}

// A player whose tank was destroyed and is gone when the round ends still sees the game under
// the results: the view stays where its camera last was.
TEST_F(FrameDraw, ADestroyedPlayerSeesTheResultsOverTheGame) {
  auto& host = engine->host;
  const auto playing = draw();
  auto& sim = *host.play.sim;
  auto& hooks = dynamic_cast<game::tick::GameStep*>(host.game.get())->hooks();
  const auto own = game::tick::controlled_tank(host.net, host.server, hooks, sim);
  ASSERT_TRUE(own);
  ASSERT_NE(sim.world.tank(*own), nullptr);
  sim.world.apply_damage(*own, std::nullopt, 1.0e6f);
  for (int i = 0; i < 100; ++i) frontend->step(*engine, 32.0f);
  const auto dead = draw();
  server::glue_of(host.server)->with_server(host, [](auto& s, auto& b) { s.cycle_round(b); });
  for (int i = 0; i < 100 && host.canvas.content() != canvas::EndGameGui; ++i) frontend->step(*engine, 32.0f);
  ASSERT_EQ(host.canvas.content(), std::optional<std::uint8_t>(canvas::EndGameGui));
  ASSERT_TRUE(host.play.sim);
  ASSERT_FALSE(game::tick::controlled_tank(host.net, host.server, hooks, *host.play.sim)) << "no tank to follow";
  (void)draw();  // the menus' first frame
  const auto results = draw();
  ASSERT_FALSE(playing.empty());
  const std::uint32_t strip = kWidth / 8;
  const double game = mean(playing, 2, strip);
  EXPECT_GT(game, 10.0) << "the test map draws something";
  EXPECT_GT(mean(dead, 2, strip), game * 0.5) << "the game stays on screen while the player waits";
  EXPECT_GT(mean(results, 2, strip), game * 0.15) << "the game is drawn under the results";
}

}  // namespace
}  // namespace bv_engine::frame
