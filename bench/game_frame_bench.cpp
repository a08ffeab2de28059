// One whole frame of the windowed game as the frame driver runs it: a local game on the
// program's own map bv1_5 with the player and 15 bots (16 tanks, drawn with the art of a
// synthetic install), one 32 ms engine tick, the scene content, the effects and dynamic lights,
// the 3-D render, the aiming mark, the HUD and the frame counter, into a 1280 x 720 target on
// the headless device (Mesa's software rasteriser when there is no GPU), waiting for the GPU.
// One frame is drawn first and not measured (shader compilation and first uploads). Reports the
// wall time per frame, the median frame time ("median_ms"), frames per second, the engine
// thread's processor time per frame ("cpu_ms") and the whole process's ("process_cpu_ms", the
// rasteriser's threads included).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/local_player.hpp>
#include <bv_engine/testing/quiet_engine.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/testing/headless.hpp>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/frame/frontend.hpp"
#include "bv_engine/host/canvas.hpp"
#include "bv_engine/shell/shell.hpp"

namespace {

namespace gpu = bv_render::gpu;
using bv_engine::frame::Frontend;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kBots = 15;

// Processor time of a clock in milliseconds: the calling thread's or the whole process's
// (the software rasteriser draws on threads of its own).
double cpu_ms_of(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

void BM_GameFrame16Tanks(benchmark::State& state) {
  auto g = bv_render::testing::headless_gpu();
  if (!g) {
    state.SkipWithError(g.error().c_str());
    return;
  }
  gpu::Device& device = *g->device;
  bv_base::testing::TempDir tmp("game-frame-bench");
  auto engine = bv_engine::testing::booted_imported_engine(tmp.path());
  if (!engine) {
    state.SkipWithError(engine.error().c_str());
    return;
  }
  auto& prefs = bv_engine::shell::of(engine->host).prefs;
  prefs.set("server.max_players", "16");
  prefs.set("server.max_bots", std::to_string(kBots));
  prefs.set("server.replace_bots", "1");
  // Every slot names a tank; the defaults fill only the first six.
  constexpr const char* kTanks[] = {"LightTank", "MediumTank", "HeavyTank"};
  for (int i = 0; i < kBots; ++i) {
    prefs.set(fmt::format("server.bot.{}", i), kTanks[i % 3]);
    prefs.set(fmt::format("server.bot_name.{}", i), fmt::format("Bot{} [Bot]", i));
    prefs.set(fmt::format("server.bot_team.{}", i), i % 2 == 0 ? "GreenTeam" : "BlueTeam");
  }
  prefs.set("graphics.show_fps", "1");
  bv_engine::shell::host_game(bv_engine::shell::of(engine->host), engine->host.canvas, engine->host.sched.now, "missions/bv1_5.ron");
  engine->tick();
  if (!bv_engine::testing::answer_local_phases(*engine)) {
    state.SkipWithError("no local player");
    return;
  }
  auto frontend = Frontend::create(device, gpu::TextureFormat::rgba8_unorm_srgb, tmp / "gamedata", false);
  auto target = gpu::render_target(device, "frame", kWidth, kHeight, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!frontend || !target) {
    state.SkipWithError("no frame driver");
    return;
  }
  // Into the game: the scene is built and the bots spread out.
  for (int i = 0; i < 60; ++i) frontend->step(*engine, 32.0f);
  const bv_engine::frame::FrameTarget frame{device, *target, kWidth, kHeight};
  const auto one_frame = [&] {
    frontend->step(*engine, 32.0f);
    frontend->draw(*engine, frame, 32.0f);
    device.wait_idle();
  };
  const auto ms_since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  const auto warm_up = std::chrono::steady_clock::now();
  one_frame();
  const double warm_up_ms = ms_since(warm_up);
  double thread_ms = 0.0, process_ms = 0.0;
  std::vector<double> wall_ms;
  for (auto _ : state) {
    const double thread = cpu_ms_of(CLOCK_THREAD_CPUTIME_ID);
    const double process = cpu_ms_of(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    one_frame();
    wall_ms.push_back(ms_since(start));
    thread_ms += cpu_ms_of(CLOCK_THREAD_CPUTIME_ID) - thread;
    process_ms += cpu_ms_of(CLOCK_PROCESS_CPUTIME_ID) - process;
  }
  const auto& sim = engine->host.play.sim;
  state.counters["tanks"] = sim ? static_cast<double>(sim->world.tanks.size()) : 0.0;
  state.counters["scene"] = frontend->scene ? 1.0 : 0.0;
  state.counters["play_screen"] = engine->host.canvas.has(bv_engine::canvas::PlayGui) ? 1.0 : 0.0;
  const auto frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["cpu_ms"] = thread_ms / frames;
  state.counters["process_cpu_ms"] = process_ms / frames;
  std::sort(wall_ms.begin(), wall_ms.end());
  const std::size_t n = wall_ms.size();
  const double median = n == 0 ? 0.0 : n % 2 == 1 ? wall_ms[n / 2] : 0.5 * (wall_ms[n / 2 - 1] + wall_ms[n / 2]);
  state.counters["median_ms"] = median;
  state.counters["warm_up_ms"] = warm_up_ms;
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GameFrame16Tanks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(16);

}  // namespace

BENCHMARK_MAIN();
