// A hosted game of bots on one of the program's own maps, headless: every drawn frame's scene
// content and HUD view are built from the running engine for a minute of game time.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include <bv_base/testing/temp_dir.hpp>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/tick/step.hpp"
#include "bv_engine/host/canvas.hpp"
#include "bv_engine/hud/view.hpp"
#include "bv_engine/scene/content.hpp"
#include "bv_engine/shell/shell.hpp"
#include "own_engine.hpp"

namespace bv_engine {
namespace {

// One NaN or infinity among the entries is enough to reject the matrix.
bool finite(const bv_render::render::view::Mat4& m) {
  return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

TEST(FrameContent, BotsPlayAMinuteAndEveryFrameIsBuilt) {
  bv_base::testing::TempDir tmp("frame_content");
  auto engine = testing::own_engine(tmp / "user");
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->boot());
  auto& host = engine->host;
  testing::host_local_game(*engine,
                           {{"server.max_bots", "3"},
                            {"server.replace_bots", "1"},
                            {"server.bot.0", "LightTank"},
                            {"server.bot.1", "HeavyTank"},
                            {"server.bot.2", "MediumTank"},
                            {"player.name", "Tester"}},
                           "missions/bv1_5.ron");
  // The world does not exist until a tick has run after hosting, so this has to come before the
  // check of the simulation and before the player enters.
  engine->tick();
  ASSERT_TRUE(host.play.sim);
  ASSERT_TRUE(testing::enter_local_player(*engine));
  auto* glue = server::glue_of(host.server);
  glue->server_for_change().setup.player_ai = true;  // the player's tank drives itself too

  // The test opens no window, so it marks the canvas as created itself before putting the play
  // screen and the two dialogs on it. They stay up through the whole loop.
  host.canvas.created = true;
  canvas::set_content(host.canvas, host.sched.now, canvas::PlayGui);
  canvas::push_dialog(host.canvas, host.sched.now, canvas::MessageHud, 1);
  canvas::push_dialog(host.canvas, host.sched.now, canvas::PlayerListGui, 2);

  const auto preload = scene::preload_assets(*engine);
  EXPECT_FALSE(preload.shapes.empty());

  // One tick is 32 ms, so a minute is 60000 / 32 = 1875 ticks.
  constexpr int kTicks = 60 * 1000 / 32;
  std::size_t most_tanks = 0, frames_with_radar = 0, projectile_frames = 0;
  for (int tick = 0; tick < kTicks; ++tick) {
    engine->tick();
    // Cycles through 0, 0.25, 0.5 and 0.75, so frames are built at several fractions and not just
    // at the 1.0 a new engine starts with.
    engine->alpha = static_cast<float>(tick % 4) / 4.0f;
    const auto content = scene::scene_content(*engine);
    // These lists run in parallel and must keep equal lengths.
    ASSERT_EQ(content.dynamic.size(), content.dynamic_ifl.size());
    ASSERT_EQ(content.triggers.size(), content.trigger_anims.size());
    for (const auto& i : content.dynamic) ASSERT_TRUE(finite(i.model)) << i.shape << " at tick " << tick;
    for (const auto& i : content.triggers) ASSERT_TRUE(finite(i.model)) << i.shape;
    for (const auto& e : content.smoke) ASSERT_TRUE(finite(e.transform)) << e.emitter;
    for (const auto& s : content.sprites) ASSERT_TRUE(std::isfinite(s.size)) << s.texture;

    // Stays empty when no tank is in the world, for instance while all are destroyed. The HUD view
    // must be built in that case too.
    std::optional<bv_render::render::view::Camera> camera;
    if (host.play.sim && !host.play.sim->world.tanks.empty()) {
      const auto& first = host.play.sim->world.tanks.front();
      camera = bv_render::render::view::Camera{first.position + bv_assets::math::Vec3{0, -12, 5}, 0.0f, -0.2f};
      most_tanks = std::max(most_tanks, host.play.sim->world.tanks.size());
      projectile_frames += host.play.sim->world.projectiles.empty() ? 0 : 1;
    }
    // The time passed in is the loop's own, counted from 0, and lags the scheduler's clock by the
    // ticks run before the loop.
    const auto hud = hud::hud_view(*engine, 1280, 720, static_cast<std::uint64_t>(tick) * 32, camera, 90.0f);
    ASSERT_TRUE(hud) << "tick " << tick;
    if (hud->blips) ++frames_with_radar;
    ASSERT_TRUE(hud->scoreboard);
  }
  // At least, not exactly, because the ticks during setup count as well.
  EXPECT_GE(host.sched.now, static_cast<std::uint64_t>(kTicks) * 32);
  // The player and three bots. The highest count is used because destroyed tanks can be absent
  // from any single frame.
  EXPECT_GE(most_tanks, 4u);
  // Radar blips must appear in more than 937 of the 1875 frames, while a single frame with a
  // projectile is enough to show that shots are fired.
  EXPECT_GT(frames_with_radar, static_cast<std::size_t>(kTicks / 2));
  EXPECT_GT(projectile_frames, 0u);
  EXPECT_GE(hud::hud_view(*engine, 1280, 720, 0, std::nullopt, 90.0f)->scoreboard->players.size(), 4u);
}

}  // namespace
}  // namespace bv_engine
