// The windowed game's frames as a player gets them, on the headless device (Mesa's software
// rasteriser when there is no GPU) at 1280 x 720, each frame waited for.
//
// BM_GameMatch/<look>: a 16-tank bot match (the player and 15 bots) on the program's own map
// bv1_5 with the art of a synthetic install. The player's tank is driven by the AI, so the
// camera follows a tank that fights, dies (the death view stays three seconds) and respawns.
// Frames are drawn as the match plays: each frame steps the engine by the previous frame's wall
// time, as the window does, until 60 s of match time have run. The looks are the Options' Look
// buttons with the first start's software profile otherwise (no anisotropy, full render scale).
// Reports the median, 95th percentile and worst frame, frames per second, the tank's deaths and
// respawns, and each renderer pass's share of the GPU time (BV_GPU_TIMING, read from the timer's
// report lines).
//
// BM_MenuFrame/<screen>: the shell menus alone (main menu with its backdrop picture, Options,
// server browser), 120 frames each; the same frame figures.
//
// It reports; it never fails.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/local_player.hpp>
#include <bv_engine/testing/quiet_engine.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/gputime.hpp>
#include <bv_render/testing/headless.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/client/game.hpp"
#include "bv_engine/engine/engine.hpp"
#include "bv_engine/frame/driver.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/shell/shell.hpp"

namespace {

namespace gpu = bv_render::gpu;
using bv_engine::frame::Frontend;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kBots = 15;
constexpr double kMatchMs = 60'000.0;
constexpr double kDeathViewMs = 3'000.0;
constexpr double kLifeMs = 25'000.0;
constexpr int kMenuFrames = 120;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The whole process's processor time in milliseconds, the rasteriser's threads included: less
// bent by other work on the machine than wall time.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Median, 95th percentile and worst of the frame times, and frames per second of their sum.
void report_frames(benchmark::State& state, std::vector<double> ms) {
  if (ms.empty()) return;
  double sum = 0.0;
  for (double m : ms) sum += m;
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))]; };
  state.counters["frames"] = static_cast<double>(ms.size());
  state.counters["median_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
  state.counters["worst_ms"] = ms.back();
  state.counters["fps"] = sum > 0.0 ? 1000.0 * static_cast<double>(ms.size()) / sum : 0.0;
}

// Standard error sent into a file while it lives: the GPU timer writes its report lines there.
class CapturedStderr {
 public:
  explicit CapturedStderr(std::filesystem::path file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    if (std::FILE* f = std::fopen(file_.c_str(), "w")) {
      dup2(fileno(f), STDERR_FILENO);
      std::fclose(f);
    }
  }
  ~CapturedStderr() { restore(); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // Restores standard error and answers what was written meanwhile.
  std::string take() {
    restore();
    std::ifstream in(file_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  int saved_ = -1;
};

// The passes' shares of the GPU time from the timer's "[gpu] N views, avg ms: label a (max b),
// ..." lines, each line weighted by its views; "total" is left out.
std::map<std::string, double> pass_shares(const std::string& text) {
  std::map<std::string, double> ms;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("[gpu] ", 0) != 0) continue;
    const double views = std::atof(line.c_str() + 6);
    const auto colon = line.find("avg ms: ");
    if (colon == std::string::npos) continue;
    std::istringstream items(line.substr(colon + 8));
    std::string item;
    while (std::getline(items, item, ',')) {
      const auto open = item.find(" (");
      const auto space = item.rfind(' ', open == std::string::npos ? std::string::npos : open - 1);
      if (space == std::string::npos) continue;
      std::string label = item.substr(0, space);
      label.erase(0, label.find_first_not_of(' '));
      if (label != "total") ms[label] += views * std::atof(item.c_str() + space + 1);
    }
  }
  double total = 0.0;
  for (const auto& [label, v] : ms) total += v;
  for (auto& [label, v] : ms) v = total > 0.0 ? v / total : 0.0;
  return ms;
}

struct Look {
  const char* name;
  bool modern;
};
constexpr Look kLooks[] = {{"Classic", false}, {"Modern", true}};

void set_look(bv_shell::prefs::Prefs& prefs, bool modern) {
  const char* on = modern ? "1" : "0";
  for (const char* key : {"graphics.glass_jar", "graphics.hdr", "graphics.normal_maps", "graphics.dynamic_lights",
                          "graphics.ssao", "graphics.shadows"}) {
    prefs.set(key, on);
  }
  prefs.set("graphics.bloom", "0.7");
  prefs.set("video.anisotropy", "0");
  prefs.set("video.render_scale", "1");
}

// The player's tank fights with a bot's brain (the camera follows it); one that has lived
// `kLifeMs` without being killed is destroyed, so every run shows the death view.
void drive_like_a_bot(bv_engine::engine::Engine& engine, bool lived_long) {
  auto& sim = engine.host.play.sim;
  if (!sim) return;
  auto& world = sim->world;
  std::shared_ptr<const bv_game::ai::TankAiParams> brain;
  for (const auto& tank : world.tanks) {
    if (tank.bot) brain = tank.bot->params;
  }
  for (const auto& tank : world.tanks) {
    if (tank.controlling_client == 0 || tank.corpse) continue;
    if (!tank.bot && brain) world.set_ai(tank.id, brain);
    if (lived_long) world.apply_damage(tank.id, std::nullopt, 1e6f);
    return;
  }
}

void BM_GameMatch(benchmark::State& state) {
  const Look look = kLooks[state.range(0)];
  state.SetLabel(look.name);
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
  auto& shell = bv_engine::shell::of(engine->host);
  auto& prefs = shell.prefs;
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
  set_look(prefs, look.modern);
  bv_engine::shell::host_game(shell, engine->host.canvas, engine->host.sched.now, "missions/bv1_5.ron");
  engine->tick();
  if (!bv_engine::testing::answer_local_phases(*engine)) {
    state.SkipWithError("no local player");
    return;
  }
  auto* client = bv_engine::client::client_of(engine->host);
  auto frontend = Frontend::create(device, gpu::TextureFormat::rgba8_unorm_srgb, tmp / "gamedata", false);
  auto target = gpu::render_target(device, "frame", kWidth, kHeight, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!client || !frontend || !target) {
    state.SkipWithError("no frame driver");
    return;
  }
  const bv_engine::gfx::FrameTarget frame{device, *target, kWidth, kHeight};
  const auto one_frame = [&](float frame_ms) {
    const std::uint32_t ticks = frontend->step(*engine, frame_ms);
    frontend->draw(*engine, frame, frame_ms);
    device.wait_idle();
    return ticks;
  };
  // Into the game: the scene is built, the shaders are made and the bots spread out.
  for (int i = 0; i < 30; ++i) one_frame(32.0f);

  CapturedStderr captured(tmp / "gpu-timing.txt");
  std::vector<double> wall_ms;
  int deaths = 0, respawns = 0;
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    double match_ms = 0.0, dead_ms = 0.0, alive_ms = 0.0;
    bool dead = false;
    float last_ms = 32.0f;
    while (match_ms < kMatchMs) {
      const auto start = Clock::now();
      match_ms += 32.0 * one_frame(last_ms);
      last_ms = static_cast<float>(ms_since(start));
      wall_ms.push_back(last_ms);
      if (client->ports.net.control_is_corpse()) {
        // The death view, then SPACE.
        if (!dead) ++deaths, dead_ms = match_ms;
        dead = true;
        if (match_ms - dead_ms >= kDeathViewMs) {
          bv_engine::client::game::bind_action(*client, bv_engine::client::game::BindAction::Spawn, 1);
          dead_ms = match_ms;
        }
      } else {
        if (dead) ++respawns, alive_ms = match_ms;
        dead = false;
        drive_like_a_bot(*engine, match_ms - alive_ms >= kLifeMs);
      }
    }
    state.counters["match_s"] = match_ms / 1000.0;
  }
  if (frontend->renderer && frontend->renderer->timer) frontend->renderer->timer->flush();
  const double cpu_ms = process_cpu_ms() - cpu_start;
  const std::map<std::string, double> shares = pass_shares(captured.take());
  report_frames(state, wall_ms);
  state.counters["process_cpu_ms"] = cpu_ms / static_cast<double>(std::max<std::size_t>(wall_ms.size(), 1));
  state.counters["deaths"] = deaths;
  state.counters["respawns"] = respawns;
  std::string share_text;
  for (const auto& [pass, share] : shares) {
    state.counters["share_" + pass] = 100.0 * share;
    share_text += fmt::format(" {} {:.1f}%", pass, 100.0 * share);
  }
  fmt::print("{} look: {} frames, median {:.1f} ms, 95th percentile {:.1f} ms, worst {:.1f} ms, {:.1f} frames/s, "
             "processor {:.1f} ms a frame; GPU time by pass:{}\n",
             look.name, wall_ms.size(), state.counters["median_ms"].value, state.counters["p95_ms"].value,
             state.counters["worst_ms"].value, state.counters["fps"].value, state.counters["process_cpu_ms"].value,
             share_text.empty() ? " (no GPU timer)" : share_text);
}
BENCHMARK(BM_GameMatch)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

struct MenuScreen {
  const char* name;
  bv_menu::Screen screen;
};
constexpr MenuScreen kMenuScreens[] = {
    {"main menu", bv_menu::Screen::MainMenu}, {"options", bv_menu::Screen::Settings}, {"server browser", bv_menu::Screen::Online}};

void BM_MenuFrame(benchmark::State& state) {
  const MenuScreen& screen = kMenuScreens[state.range(0)];
  state.SetLabel(screen.name);
  auto g = bv_render::testing::headless_gpu();
  if (!g) {
    state.SkipWithError(g.error().c_str());
    return;
  }
  gpu::Device& device = *g->device;
  bv_base::testing::TempDir tmp("menu-frame-bench");
  auto engine = bv_engine::testing::booted_imported_engine(tmp.path());
  if (!engine || !engine->menu) {
    state.SkipWithError(engine ? "no menus" : engine.error().c_str());
    return;
  }
  // The browser's list stays empty: no query leaves the machine.
  bv_engine::shell::of(engine->host).prefs.set("net.master_server", "127.0.0.1:1");
  auto& menus = engine->menu->shell;
  menus = bv_menu::MenuState::at(screen.screen);
  menus.servers_requested = true;
  auto frontend = Frontend::create(device, gpu::TextureFormat::rgba8_unorm_srgb, tmp / "gamedata", false);
  auto target = gpu::render_target(device, "frame", kWidth, kHeight, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!frontend || !target) {
    state.SkipWithError("no frame driver");
    return;
  }
  const bv_engine::gfx::FrameTarget frame{device, *target, kWidth, kHeight};
  const auto one_frame = [&] {
    frontend->step(*engine, 16.0f);
    frontend->draw(*engine, frame, 16.0f);
    device.wait_idle();
  };
  for (int i = 0; i < 5; ++i) one_frame();  // pictures loaded, glyphs laid out
  std::vector<double> wall_ms;
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    for (int i = 0; i < kMenuFrames; ++i) {
      const auto start = Clock::now();
      one_frame();
      wall_ms.push_back(ms_since(start));
    }
  }
  const double cpu_ms = (process_cpu_ms() - cpu_start) / kMenuFrames;
  state.counters["on_screen"] = engine->menu->shell.top() == screen.screen ? 1.0 : 0.0;
  report_frames(state, wall_ms);
  state.counters["process_cpu_ms"] = cpu_ms;
  fmt::print("menus, {}: median {:.1f} ms, 95th percentile {:.1f} ms, worst {:.1f} ms, processor {:.1f} ms a frame\n",
             screen.name, state.counters["median_ms"].value, state.counters["p95_ms"].value,
             state.counters["worst_ms"].value, cpu_ms);
}
BENCHMARK(BM_MenuFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The renderer's GPU timer, asked for before any device is opened.
  setenv(std::string(bv_render::gputime::kTimingVariable).c_str(), "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
