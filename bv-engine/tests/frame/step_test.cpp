// The frame driver's clock: wall time becomes 32 ms engine ticks, at most 8 a frame with the
// rest of a backlog dropped, scaled by the game speed, with the interpolation fraction left
// over; the HUD animates by whole milliseconds of real time. The frame times stand in for the
// window's clock.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_render/gpu.hpp>

#include <bv_engine/testing/null_audio.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/engine/engine.hpp"
#include "bv_engine/frame/driver.hpp"
#include "bv_engine/frame/view.hpp"
#include "bv_engine/shell/shell.hpp"
#include "own_engine.hpp"

namespace bv_engine::frame {
namespace {

namespace gpu = bv_render::gpu;

// A client side that records the HUD animation steps.
class AnimateRecorder final : public host::ClientSide {
 public:
  explicit AnimateRecorder(std::vector<std::uint32_t>& steps) : steps_(steps) {}
  void animate(std::uint32_t ms) override { steps_.push_back(ms); }

 private:
  std::vector<std::uint32_t>& steps_;
};

class FrameClock : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Config config;
    config.assets = std::filesystem::path(BV_SOURCE_DIR) / "assets";
    config.data = tmp_ / "user";
    config.sound = false;
    config.echo = false;
    engine::Services services;
    services.audio = std::make_unique<testing::NullAudio>();
    services.parts.client = std::make_unique<AnimateRecorder>(animated_);
    auto made = engine::Engine::create(config, std::move(services));
    ASSERT_TRUE(made) << made.error();
    engine_.emplace(std::move(*made));
    auto frontend = Frontend::create(*device_, gpu::TextureFormat::rgba8_unorm_srgb, config.assets, false);
    ASSERT_TRUE(frontend) << frontend.error();
    frontend_.emplace(std::move(*frontend));
  }
  // Ticks run, counted by the engine's clock.
  std::uint64_t ticks() const { return engine_->host.sched.now / 32; }
  std::uint64_t dropped() { return frontend_->perf.counters["dropped backlogs"]; }

  bv_base::testing::TempDir tmp_{"frame_clock"};
  std::vector<std::uint32_t> animated_;
  std::unique_ptr<gpu::Device> device_ = gpu::Device::recording_device();
  std::optional<engine::Engine> engine_;
  std::optional<Frontend> frontend_;
};

TEST_F(FrameClock, TicksFollowElapsedTimeWithTheRestAsAlpha) {
  EXPECT_EQ(frontend_->step(*engine_, 31.9f), 0u);
  EXPECT_EQ(ticks(), 0u);
  EXPECT_NEAR(engine_->alpha, 0.996875f, 1e-5f);
  EXPECT_EQ(frontend_->step(*engine_, 0.2f), 1u);
  EXPECT_EQ(ticks(), 1u);
  EXPECT_NEAR(engine_->alpha, 0.003125f, 1e-4f);
  EXPECT_EQ(frontend_->step(*engine_, 64.0f), 2u);
  EXPECT_EQ(ticks(), 3u);
  EXPECT_EQ(dropped(), 0u);
  EXPECT_TRUE(engine_->frontend_animates);
  EXPECT_TRUE(engine_->frame_time_ms);
  EXPECT_EQ(frontend_->perf.counts["tick"], 3u);
  EXPECT_EQ(frontend_->perf.samples["tick.sim"].size(), 3u);
}

TEST_F(FrameClock, ABacklogPastEightTicksIsDropped) {
  struct Case {
    float frame_ms;
    std::uint32_t ticks;
    std::uint64_t dropped;
  };
  // 255.9 ms leaves 31.9 ms over after seven ticks and is no backlog; 256 ms is.
  for (const Case c : {Case{1000.0f, 8, 1}, Case{256.0f, 8, 1}, Case{255.9f, 7, 0}}) {
    SetUp();
    EXPECT_EQ(frontend_->step(*engine_, c.frame_ms), c.ticks) << c.frame_ms;
    EXPECT_EQ(dropped(), c.dropped) << c.frame_ms;
    if (c.dropped) {
      EXPECT_EQ(frontend_->accumulator_ms, 0.0f);
      EXPECT_EQ(engine_->alpha, 0.0f);
    }
  }
}

TEST_F(FrameClock, NegativeFramesDoNotAnimateButStillCount) {
  frontend_->accumulator_ms = 40.0f;
  EXPECT_EQ(frontend_->step(*engine_, -10.0f), 0u);
  EXPECT_FLOAT_EQ(frontend_->accumulator_ms, 30.0f);
  ASSERT_FALSE(animated_.empty());
  EXPECT_EQ(animated_.back(), 0u);
}

TEST_F(FrameClock, TheHudAnimatesByWholeMilliseconds) {
  for (int i = 0; i < 4; ++i) frontend_->step(*engine_, 16.6f);
  EXPECT_EQ(animated_, (std::vector<std::uint32_t>{16, 17, 16, 17}));
}

// The frame driver over an engine with its real client, on the recording device.
class FrameSpeed : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made_engine = testing::own_engine(tmp / "user");
    ASSERT_TRUE(made_engine);
    engine.emplace(std::move(*made_engine));
    client = client::client_of(engine->host);
    ASSERT_NE(client, nullptr);
    auto made = Frontend::create(*device, gpu::TextureFormat::rgba8_unorm_srgb, tmp.path(), false);
    ASSERT_TRUE(made) << made.error();
    frontend.emplace(std::move(*made));
  }

  bv_base::testing::TempDir tmp{"frame_speed"};
  std::optional<engine::Engine> engine;
  client::Client* client = nullptr;
  std::unique_ptr<gpu::Device> device = gpu::Device::recording_device();
  std::optional<Frontend> frontend;
};

// The game speed.
TEST_F(FrameSpeed, TimeScaleHalvesStopsAndCaps) {
  using Val = client::ClientGlue::Val;
  struct Case {
    const char* scale;
    float frame_ms;
    std::uint32_t ticks;
  };
  for (const Case c : {Case{"0.5", 128.0f, 2}, Case{"abc", 1000.0f, 0}, Case{"250", 32.0f, 8}, Case{"", 64.0f, 2}}) {
    client->glue.time_scale = Val::Text(c.scale);
    frontend->accumulator_ms = 0.0f;
    EXPECT_EQ(frontend->step(*engine, c.frame_ms), c.ticks) << c.scale;
  }
}

// A software renderer's one frame a second: the world still steps at most eight fixed ticks a
// frame, but a rules timer (the results screen's wait, a countdown) and a HUD message keep to
// the seconds of wall time that passed, not to the ticks that ran.
TEST_F(FrameSpeed, SlowFramesKeepTimersAndMessagesToWallTime) {
  auto& sched = engine->host.sched;
  const std::uint32_t results = sched.schedule_timer(3000);
  client->state.add_message("Round over", false, true, sched.now);
  const auto message_shown = [&] { return !client->state.messages.lines.empty(); };
  for (int second = 1; second <= 13; ++second) {
    SCOPED_TRACE(second);
    EXPECT_EQ(frontend->step(*engine, 1000.0f), kMaxTicksPerFrame);
    EXPECT_EQ(sched.now, 1000u * static_cast<std::uint64_t>(second));
    // Due at 3 s: it fires in the first tick after three seconds of frames.
    EXPECT_EQ(sched.timers.contains(results), second <= 3);
    // A line lives 12.1 s.
    EXPECT_EQ(message_shown(), second <= 12);
  }
}

}  // namespace
}  // namespace bv_engine::frame

namespace bv_engine::frame {
namespace {

// A local game started as the window starts it reaches the play screen with a camera behind the
// player's tank: the game view the frame driver draws.
TEST(FrameGame, ALocalGameReachesThePlayScreenWithAGameView) {
  bv_base::testing::TempDir tmp("frame_game");
  auto engine = testing::own_engine(tmp / "user");
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->boot());
  shell::launch_local(shell::of(engine->host.shell), engine->host.canvas, engine->host.sched.now, "missions/bv1_5.ron");
  std::optional<gfx::GameView> view;
  for (int i = 0; i < 400 && !view; ++i) {
    engine->tick();
    view = game_view(*engine);
  }
  ASSERT_TRUE(view) << "no game view";
  for (int i = 0; i < 10; ++i) engine->tick();
  EXPECT_TRUE(engine->host.canvas.has(canvas::PlayGui)) << "the player heard of its tank";
  EXPECT_GT(view->fov, 0.0f);
  EXPECT_GT(view->camera.position.z, 0.0f);
}

// One frame of the development camera from the origin looking along +y: 50 units a second, 200
// with Left Shift, a frame counted at most 0.1 s; the arrows turn 1.5 radians a second.
TEST(FrameDevCamera, KeysMoveAndTurnItByTheFrameTime) {
  using V = bv_assets::math::Vec3;
  const struct {
    DevKeys keys;
    float frame_ms;
    V position;
    float yaw, pitch;
  } cases[] = {
      {{.forward = true}, 100.0f, {0, 5, 0}, 0, 0},
      {{.forward = true, .fast = true}, 100.0f, {0, 20, 0}, 0, 0},
      {{.forward = true}, 1000.0f, {0, 5, 0}, 0, 0},
      {{.back = true}, 100.0f, {0, -5, 0}, 0, 0},
      {{.right = true}, 100.0f, {5, 0, 0}, 0, 0},
      {{.left = true}, 100.0f, {-5, 0, 0}, 0, 0},
      {{.up = true}, 100.0f, {0, 0, 5}, 0, 0},
      {{.down = true}, 100.0f, {0, 0, -5}, 0, 0},
      {{.turn_left = true}, 100.0f, {0, 0, 0}, -0.15f, 0},
      {{.turn_right = true}, 100.0f, {0, 0, 0}, 0.15f, 0},
      {{.look_up = true}, 100.0f, {0, 0, 0}, 0, 0.15f},
      {{.look_down = true}, 100.0f, {0, 0, 0}, 0, -0.15f},
  };
  for (const auto& c : cases) {
    DevCamera camera{{0, 0, 0}, 0, 0};
    move_dev_camera(camera, c.keys, c.frame_ms);
    EXPECT_NEAR(camera.position.x, c.position.x, 1e-4f) << c.frame_ms;
    EXPECT_NEAR(camera.position.y, c.position.y, 1e-4f) << c.frame_ms;
    EXPECT_NEAR(camera.position.z, c.position.z, 1e-4f) << c.frame_ms;
    EXPECT_FLOAT_EQ(camera.yaw, c.yaw);
    EXPECT_FLOAT_EQ(camera.pitch, c.pitch);
  }
  // The pitch stays within 1.5 radians, by the arrows and by a right-button drag.
  DevCamera camera{{0, 0, 0}, 0, 1.45f};
  move_dev_camera(camera, {.look_up = true}, 100.0f);
  EXPECT_FLOAT_EQ(camera.pitch, 1.5f);
  turn_dev_camera(camera, 100.0, 50.0);
  EXPECT_FLOAT_EQ(camera.yaw, 0.3f);
  EXPECT_FLOAT_EQ(camera.pitch, 1.35f);
  turn_dev_camera(camera, 0.0, 10000.0);
  EXPECT_FLOAT_EQ(camera.pitch, -1.5f);
}

}  // namespace
}  // namespace bv_engine::frame
