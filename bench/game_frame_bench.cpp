// The windowed game's frames as a player gets them, on the headless device (Mesa's software
// rasteriser when there is no GPU) at 1280 x 720, each frame waited for.
//
// BM_GameMatch/<look>: a 16-tank bot match (the player and 15 bots) on the program's own map
// bv1_5 with the art of a synthetic install. The player's tank is driven by the AI, so the
// camera follows a tank that fights, dies (the death view stays three seconds) and respawns.
// Frames are drawn as the match plays: each frame steps the engine by the previous frame's wall
// time, as the window does, until 60 s of match time have run. The looks are the Options' Look
// buttons with the first start's software profile otherwise (no anisotropy, full render scale).
// Reports the median, 95th percentile and worst frame, frames per second, the draw calls a frame
// (also by section of the renderer's view, between its GPU timer's marks), the median engine
// step, drawing until handed over and wait for the rasteriser after it, the submitting thread's
// processor time in the drawing, the frame driver's own timings, the tank's deaths and respawns, each renderer pass's share of the GPU time
// (BV_GPU_TIMING, read from the timer's report lines), and the worst frame after the first 10 s
// of the match with its engine step, drawing time (and how much of it before the frame was handed
// over), ticks, draw calls by section, terrain texels baked and what happened to the player in
// it. The third look is Classic at render scale 0.25, reported also as a share of the full-scale
// Classic frame measured before it in the same run.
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
#include <string_view>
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
// A perf ring this full has started to overwrite its oldest samples.
constexpr std::size_t kPerfRingFull = bv_engine::frame::kPerfRing;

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

// The calling thread's processor time in milliseconds: the frame's submitting thread, whose
// vertex work and binning under the software rasteriser do not shrink with the pixels drawn.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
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
// ..." lines, each line weighted by its views, and each pass's longest single view; "total" is
// left out.
struct PassTimes {
  std::map<std::string, double> share;
  std::map<std::string, double> longest_ms;
};
PassTimes pass_times(const std::string& text) {
  PassTimes out;
  auto& ms = out.share;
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
      if (label == "total") continue;
      ms[label] += views * std::atof(item.c_str() + space + 1);
      if (const auto max = item.find("(max "); max != std::string::npos) {
        auto& longest = out.longest_ms[label];
        longest = std::max(longest, std::atof(item.c_str() + max + 5));
      }
    }
  }
  double total = 0.0;
  for (const auto& [label, v] : ms) total += v;
  for (auto& [label, v] : ms) v = total > 0.0 ? v / total : 0.0;
  return out;
}

struct Look {
  const char* name;
  bool modern;
  const char* render_scale;
};
constexpr Look kLooks[] = {{"Classic", false, "1"}, {"Modern", true, "1"}, {"Classic at render scale 0.25", false, "0.25"}};

void set_look(bv_shell::prefs::Prefs& prefs, const Look& look) {
  const char* on = look.modern ? "1" : "0";
  for (const char* key : {"graphics.glass_jar", "graphics.hdr", "graphics.normal_maps", "graphics.dynamic_lights",
                          "graphics.ssao", "graphics.shadows"}) {
    prefs.set(key, on);
  }
  prefs.set("graphics.bloom", "0.7");
  prefs.set("video.anisotropy", "0");
  prefs.set("video.render_scale", look.render_scale);
}

// One measured frame of a match: its wall time split into the engine's step and the drawing
// (waited for), the ticks it stepped, its draw calls, and what happened to the player in it.
struct FrameRecord {
  double match_ms = 0.0;  // match time when it started
  double wall_ms = 0.0, step_ms = 0.0, draw_ms = 0.0;
  double submit_ms = 0.0;  // of the drawing: until the frame was handed over, before the wait for it
  double submit_cpu_ms = 0.0;  // the submitting thread's processor time in the drawing
  std::uint32_t ticks = 0;
  std::uint64_t draws = 0;
  std::string sections;  // its draw calls by section of the renderer's view, and the rest
  std::int64_t baked = 0;  // terrain texels baked
  const char* event = "";
};

// The draw calls of a frame by section: the renderer's last view between its timer's marks, and
// what the frame drew besides (the HUD, the GUI, other views) as "other".
std::vector<std::pair<std::string, std::uint64_t>> draw_sections(const Frontend& frontend, std::uint64_t total) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  std::uint64_t view = 0;
  if (frontend.renderer) {
    for (const auto& [label, n] : frontend.renderer->view_draws) {
      out.emplace_back(std::string(label), n);
      view += n;
    }
  }
  out.emplace_back("other", total - std::min(total, view));
  return out;
}

// The median frame of each look at full scale, for the scaled look's share of it in the same run.
std::map<bool, double> g_full_scale_median;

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
  auto& shell = bv_engine::shell::of(engine->host.shell);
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
  set_look(prefs, look);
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
  std::map<std::string, double> section_draws;
  const auto one_frame = [&](float frame_ms, FrameRecord& record) {
    const auto start = Clock::now();
    const std::uint64_t draws = device.draw_calls();
    record.ticks = frontend->step(*engine, frame_ms);
    record.step_ms = ms_since(start);
    const auto drawn = Clock::now();
    const double cpu_before = thread_cpu_ms();
    frontend->draw(*engine, frame, frame_ms);
    record.submit_ms = ms_since(drawn);
    device.wait_idle();
    record.draw_ms = ms_since(drawn);
    record.submit_cpu_ms = thread_cpu_ms() - cpu_before;
    record.draws = device.draw_calls() - draws;
    record.wall_ms = ms_since(start);
    const auto& renderer = frontend->renderer;
    record.baked = renderer && renderer->terrain_bake ? renderer->terrain_bake->last_texels : 0;
    for (const auto& [label, n] : draw_sections(*frontend, record.draws)) {
      section_draws[label] += static_cast<double>(n);
      if (n > 0) record.sections += fmt::format("{}{} {}", record.sections.empty() ? "" : ", ", label, n);
    }
  };
  // Into the game: the scene is built, the shaders are made and the bots spread out.
  for (int i = 0; i < 30; ++i) {
    FrameRecord warm;
    one_frame(32.0f, warm);
  }

  section_draws.clear();
  // The frame driver's own timings (its perf samples) from here on.
  std::map<std::string_view, std::size_t> perf_from;
  for (const auto& [label, ring] : frontend->perf.samples) perf_from[label] = ring.size();
  CapturedStderr captured(tmp / "gpu-timing.txt");
  std::vector<FrameRecord> frames;
  int deaths = 0, respawns = 0;
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    double match_ms = 0.0, dead_ms = 0.0, alive_ms = 0.0;
    bool dead = false;
    float last_ms = 32.0f;
    while (match_ms < kMatchMs) {
      FrameRecord record;
      record.match_ms = match_ms;
      one_frame(last_ms, record);
      match_ms += 32.0 * record.ticks;
      last_ms = static_cast<float>(record.wall_ms);
      if (client->ports.net.control_is_corpse()) {
        // The death view, then SPACE.
        if (!dead) ++deaths, dead_ms = match_ms, record.event = "the player's tank died";
        dead = true;
        if (match_ms - dead_ms >= kDeathViewMs) {
          bv_engine::client::game::bind_action(*client, bv_engine::client::game::BindAction::Spawn, 1);
          dead_ms = match_ms;
        }
      } else {
        if (dead) ++respawns, alive_ms = match_ms, record.event = "the player's tank respawned";
        dead = false;
        drive_like_a_bot(*engine, match_ms - alive_ms >= kLifeMs);
      }
      frames.push_back(record);
    }
    state.counters["match_s"] = match_ms / 1000.0;
  }
  std::vector<double> wall_ms, draws;
  for (const FrameRecord& f : frames) {
    wall_ms.push_back(f.wall_ms);
    draws.push_back(static_cast<double>(f.draws));
  }
  if (frontend->renderer && frontend->renderer->timer) frontend->renderer->timer->flush();
  const double cpu_ms = process_cpu_ms() - cpu_start;
  const PassTimes times = pass_times(captured.take());
  const std::map<std::string, double>& shares = times.share;
  report_frames(state, wall_ms);
  state.counters["process_cpu_ms"] = cpu_ms / static_cast<double>(std::max<std::size_t>(wall_ms.size(), 1));
  state.counters["deaths"] = deaths;
  state.counters["respawns"] = respawns;
  std::string share_text;
  for (const auto& [pass, share] : shares) {
    state.counters["share_" + pass] = 100.0 * share;
    share_text += fmt::format(" {} {:.1f}%", pass, 100.0 * share);
  }
  std::sort(draws.begin(), draws.end());
  const double median_draws = draws.empty() ? 0.0 : draws[draws.size() / 2];
  state.counters["draw_calls"] = median_draws;
  state.counters["draw_calls_max"] = draws.empty() ? 0.0 : draws.back();
  fmt::print("{} look: {} frames, median {:.1f} ms, 95th percentile {:.1f} ms, worst {:.1f} ms, {:.1f} frames/s, "
             "processor {:.1f} ms a frame, {:.0f} draw calls a frame (median; most {:.0f}); GPU time by pass:{}\n",
             look.name, wall_ms.size(), state.counters["median_ms"].value, state.counters["p95_ms"].value,
             state.counters["worst_ms"].value, state.counters["fps"].value, state.counters["process_cpu_ms"].value,
             median_draws, state.counters["draw_calls_max"].value, share_text.empty() ? " (no GPU timer)" : share_text);
  std::string section_text;
  for (const auto& [label, n] : section_draws) {
    section_text += fmt::format(" {} {:.1f}", label, n / static_cast<double>(std::max<std::size_t>(frames.size(), 1)));
  }
  // Where a frame's wall time goes (medians): the engine's step, the drawing until it is handed
  // over, and the wait for the rasteriser's threads after it. The software rasteriser rasterises
  // a pass when the next one changes the target, so most of a frame's pixel work falls before
  // the hand-over; the wait is the last passes' share.
  const auto median_of = [&](auto part) {
    std::vector<double> ms;
    for (const FrameRecord& f : frames) ms.push_back(part(f));
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[ms.size() / 2];
  };
  state.counters["submit_ms"] = median_of([](const FrameRecord& f) { return f.submit_ms; });
  state.counters["step_ms"] = median_of([](const FrameRecord& f) { return f.step_ms; });
  state.counters["submit_cpu_ms"] = median_of([](const FrameRecord& f) { return f.submit_cpu_ms; });
  state.counters["raster_wait_ms"] = median_of([](const FrameRecord& f) { return f.draw_ms - f.submit_ms; });
  double baked = 0.0;
  for (const FrameRecord& f : frames) baked += static_cast<double>(f.baked);
  state.counters["baked_texels"] = baked / static_cast<double>(std::max<std::size_t>(frames.size(), 1));
  fmt::print("  draw calls a frame by section (mean):{}; the drawing handed over after {:.1f} ms (median); "
             "engine step {:.1f} ms, then {:.1f} ms waiting for the rasteriser (medians); the submitting "
             "thread's processor time in the drawing {:.1f} ms (median); {:.0f} terrain texels baked a frame "
             "(mean)\n",
             section_text, state.counters["submit_ms"].value, state.counters["step_ms"].value,
             state.counters["raster_wait_ms"].value, state.counters["submit_cpu_ms"].value,
             state.counters["baked_texels"].value);
  std::string driver_text;
  for (const auto& [label, ring] : frontend->perf.samples) {
    const auto from = perf_from.contains(label) ? perf_from[label] : std::size_t{0};
    if (ring.size() <= from || ring.size() >= kPerfRingFull) continue;
    std::vector<double> ms(ring.begin() + static_cast<std::ptrdiff_t>(from), ring.end());
    std::sort(ms.begin(), ms.end());
    driver_text += fmt::format("{}{} {:.2f}", driver_text.empty() ? "" : ", ", label, ms[ms.size() / 2]);
  }
  fmt::print("  the frame driver's parts (median ms): {}\n", driver_text);
  // The worst frame once the match has run 10 s (past loading and the first spread of the bots),
  // with what it spent its time on.
  const FrameRecord* worst = nullptr;
  for (const FrameRecord& f : frames) {
    if (f.match_ms >= 10'000.0 && (!worst || f.wall_ms > worst->wall_ms)) worst = &f;
  }
  // The passes whose single longest view took the most GPU time: what a hitch was spent on.
  std::vector<std::pair<double, std::string>> longest;
  for (const auto& [pass, ms] : times.longest_ms) longest.emplace_back(ms, pass);
  std::sort(longest.rbegin(), longest.rend());
  if (!longest.empty()) {
    std::string text;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, longest.size()); ++i) {
      text += fmt::format("{}{} {:.1f} ms", i ? ", " : "", longest[i].second, longest[i].first);
    }
    fmt::print("  longest single pass (GPU time): {}\n", text);
  }
  if (worst) {
    state.counters["worst_after_10s_ms"] = worst->wall_ms;
    fmt::print("  worst frame after 10 s: {:.1f} ms at {:.1f} s: engine step {:.1f} ms ({} ticks), drawing {:.1f} ms "
               "({:.1f} ms until handed over), {} draw calls ({}), {} terrain texels baked{}{}\n",
               worst->wall_ms, worst->match_ms / 1000.0, worst->step_ms, worst->ticks, worst->draw_ms, worst->submit_ms,
               worst->draws, worst->sections, worst->baked, *worst->event ? "; " : "", worst->event);
  }
  const double median = state.counters["median_ms"].value;
  if (std::string_view(look.render_scale) == "1") {
    g_full_scale_median[look.modern] = median;
  } else if (const auto full = g_full_scale_median.find(look.modern); full != g_full_scale_median.end() && full->second > 0.0) {
    state.counters["share_of_full_scale"] = median / full->second;
    fmt::print("  render scale {}: median frame {:.2f} of the full-scale frame's in this run\n", look.render_scale,
               median / full->second);
  }
}
BENCHMARK(BM_GameMatch)->DenseRange(0, 2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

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
  bv_engine::shell::of(engine->host.shell).prefs.set("net.master_server", "127.0.0.1:1");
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
  std::map<std::string, double> section_draws;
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
