// One whole frame of the windowed game as the frame driver runs it: a local game on the
// program's own map bv1_5 with the player and 15 bots, one 32 ms engine tick, the game view and
// the effects, the 3-D render, the aiming mark and the frame counter, into a 1280 x 720 target
// on the headless device (Mesa's software rasteriser when there is no GPU), waiting for the GPU.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/local_player.hpp>
#include <bv_engine/testing/null_audio.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/testing/headless.hpp>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/frame/frontend.hpp"
#include "bv_engine/shell/shell.hpp"

namespace {

namespace gpu = bv_render::gpu;
using bv_engine::frame::Frontend;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

void BM_GameFrame16Tanks(benchmark::State& state) {
  auto g = bv_render::testing::headless_gpu();
  if (!g) {
    state.SkipWithError(g.error().c_str());
    return;
  }
  gpu::Device& device = *g->device;
  bv_base::testing::TempDir tmp("game-frame-bench");
  bv_engine::engine::Config config;
  config.assets = std::filesystem::path(BV_SOURCE_DIR) / "assets";
  config.data = tmp / "user";
  config.sound = false;
  config.echo = false;
  bv_engine::engine::Services services;
  services.audio = std::make_unique<bv_engine::testing::NullAudio>();
  auto engine = bv_engine::engine::Engine::create(config, std::move(services));
  if (!engine || !engine->boot()) {
    state.SkipWithError("no engine");
    return;
  }
  auto& prefs = bv_engine::shell::of(engine->host).prefs;
  prefs.set("server.max_players", "16");
  prefs.set("server.max_bots", "15");
  prefs.set("server.replace_bots", "1");
  prefs.set("graphics.show_fps", "1");
  bv_engine::shell::host_game(engine->host, "missions/bv1_5.ron");
  engine->tick();
  if (!bv_engine::testing::answer_local_phases(*engine)) {
    state.SkipWithError("no local player");
    return;
  }
  auto frontend = Frontend::create(device, gpu::TextureFormat::rgba8_unorm_srgb, config.assets, false);
  auto target = gpu::render_target(device, "frame", kWidth, kHeight, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!frontend || !target) {
    state.SkipWithError("no frame driver");
    return;
  }
  // Into the game: the scene is built and the bots spread out.
  for (int i = 0; i < 60; ++i) frontend->step(*engine, 32.0f);
  const bv_engine::frame::FrameTarget frame{device, *target, kWidth, kHeight};
  for (auto _ : state) {
    frontend->step(*engine, 32.0f);
    frontend->draw(*engine, frame, 32.0f);
    device.wait_idle();
  }
  const auto& sim = engine->host.play.sim;
  state.counters["tanks"] = sim ? static_cast<double>(sim->world.tanks.size()) : 0.0;
  state.counters["scene"] = frontend->scene ? 1.0 : 0.0;
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GameFrame16Tanks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
