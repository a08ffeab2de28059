// The delay from the player's input to the first frame that shows it, on the headless device
// (Mesa's software rasteriser when there is no GPU) at 1280 x 720, each frame waited for.
//
// BM_KeyToPicture/<where>/<bots>/<paced>: the player in a game of the program's own map bv1_5
// with the art of a synthetic install, either hosting it (where 0, local) or joined over
// loopback (where 1) to a dedicated server engine in this process, which ticks every 32 ms of
// the time the player's frames step. Frames are drawn as the window draws them: each steps the
// engine by the previous frame's wall time, or, paced, by a fixed 1/60 s, which shows where in
// the 32 ms ticks an input waits whatever the machine's speed. Between two frames the input is
// fed through the window's own entries (the key entry of the client's input, the mouse axes
// through the action maps), its wall time noted, and frames are drawn until one shows it:
// - the turn key ("a", held): the player's tank, as the renderer last drew it, has turned;
// - a mouse movement (20 pixels to the side): the camera the frame was drawn from has turned.
// The input is then let go (or moved back) and the view comes to rest before the next; a
// random number of extra frames in between spreads the inputs over the phase of the ticks.
// A tank takes its drive input only while it touches the ground, so the turn key is fed only to
// a tank on the ground, and a wait during which the tank could not take the input (a blast threw
// it into the air, or it was destroyed) is counted apart: that wait is the rules', not the input
// path's.
// Reports, per input, the median and worst delay in frames (1: the next frame shows it) and in
// milliseconds (wall time from the feed to the end of the frame that shows it; paced, the time
// those frames stepped), the engine ticks run meanwhile, and how many inputs met the goal of
// two frames plus one 32 ms step.
//
// Nothing leaves 127.0.0.1; every wait has a limit. It reports; it never fails.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/local_player.hpp>
#include <bv_engine/testing/quiet_engine.hpp>
#include <bv_import/testing/synthetic_install.hpp>
#include <bv_net/transport.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/testing/headless.hpp>
#include <bv_shell/prefs.hpp>
#include <bv_shell/settings.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/client/game.hpp"
#include "bv_engine/client/input.hpp"
#include "bv_engine/input/input.hpp"
#include "bv_engine/engine/engine.hpp"
#include "bv_engine/frame/driver.hpp"
#include "bv_engine/frame/view.hpp"
#include "bv_engine/tick/step.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/shell/shell.hpp"

namespace {

namespace gpu = bv_render::gpu;
using bv_engine::engine::Engine;
using bv_engine::frame::Frontend;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr int kTrials = 30;            // of each input
constexpr int kEffectFrames = 60;      // frames an input may take to show before it counts as missed
constexpr int kSteadyFrames = 3;       // unchanged frames before an input is fed
constexpr int kSettleLimit = 400;      // frames the view may take to come to rest
constexpr double kMouseDx = 20.0;      // pixels
constexpr float kTurned = 1e-4f;       // radians: less is the same picture
constexpr float kPacedMs = 1000.0f / 60.0f;
constexpr Clock::duration kJoinLimit = std::chrono::seconds(180);

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Loopback sockets only: no datagram leaves the machine.
tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string> loopback_socket(std::uint16_t port) {
  auto udp = bv_net::transport::UdpTransport::bind(bv_net::addr::SocketAddr::v4(127, 0, 0, 1, port));
  if (!udp) return tl::unexpected(udp.error());
  return std::make_unique<bv_net::transport::UdpTransport>(std::move(*udp));
}

// `data`/settings.ron: no router port mapping, master servers only on loopback and never
// listed on them, room for the player and `bots` bots (of the six default bot slots).
tl::expected<void, std::string> write_local_settings(const std::filesystem::path& data, int bots) {
  std::filesystem::create_directories(data);
  bv_shell::prefs::Prefs prefs;
  prefs.set("net.port_mapping", "0");
  prefs.set("server.display_on_master", "Never");
  prefs.set("net.master_server", "127.0.0.1:9");
  prefs.set("player.name", "Tester");
  prefs.set("server.max_players", std::to_string(bots + 1));
  prefs.set("server.max_bots", std::to_string(bots));
  return bv_shell::settings::write_file(data / "settings.ron", prefs.settings());
}

// An engine booted with `args` over a copy of the synthetic install's imported tree in
// `dir`/"gamedata", its data directory `dir`/"user" with the local settings; its sockets, the
// server's on any free port, are on loopback.
tl::expected<Engine, std::string> engine_in(const std::filesystem::path& dir, int bots, std::vector<std::string> args) {
  bv_import::testing::copy_imported_tree(dir / "gamedata");
  if (auto written = write_local_settings(dir / "user", bots); !written) return tl::unexpected(written.error());
  auto engine = bv_engine::testing::quiet_engine(dir / "user", dir / "gamedata");
  if (!engine) return engine;
  auto* session = bv_engine::session::session_of(engine->host.net);
  if (!session) return tl::unexpected(std::string("the engine has no network session"));
  session->socket_factory = loopback_socket;
  session->ports[0] = 0;
  engine->args = std::move(args);
  if (!engine->boot()) return tl::unexpected(std::string("the engine did not boot"));
  return engine;
}

// The difference a - b of two angles, within -pi..pi.
float turn_between(float a, float b) { return std::remainder(a - b, 6.2831853f); }

// What a frame drew of the player's point of view: the camera's yaw and the yaw of the player's
// tank (none while it is not drawn).
struct Sight {
  float camera_yaw = 0.0f;
  std::optional<float> tank_yaw;
};

const bv_game::vehicle::Tank* own_tank(Engine& engine) {
  auto& host = engine.host;
  auto* step = host.game.part();
  if (!step || !host.play.sim) return nullptr;
  auto& sim = *host.play.sim;
  const auto id = bv_engine::game::tick::controlled_tank(host.net, host.server, step->hooks(), sim);
  const auto* tank = id ? sim.world.tank(*id) : nullptr;
  return tank && !tank->corpse && !tank->removed && tank->params ? tank : nullptr;
}

// The last drawn frame's sight; none when it drew no game. The tank is read from the renderer's
// own copy of the shapes it drew: the instance of the player's tank's shape nearest to where
// the world has the tank.
std::optional<Sight> drawn_sight(const Frontend& frontend, Engine& engine) {
  if (!frontend.drawn_camera) return std::nullopt;
  Sight sight{frontend.drawn_camera->yaw, std::nullopt};
  const auto* tank = own_tank(engine);
  if (!tank || !frontend.renderer) return sight;
  const auto shape = std::filesystem::path(tank->params->shape).filename();
  const auto& drawn = frontend.renderer->dynamic->layers[0];
  float nearest = 25.0f;  // metres: further away it is another tank
  for (const auto& run : drawn.draws) {
    if (run.shape.filename() != shape) continue;
    for (std::uint32_t i = run.first; i < run.end && i < drawn.models.size(); ++i) {
      const auto pose = bv_render::render::view::Camera::from_matrix(drawn.models[i]);
      const float d = bv_assets::math::length(pose.position - tank->position);
      if (d < nearest) {
        nearest = d;
        sight.tank_yaw = pose.yaw;
      }
    }
  }
  return sight;
}

// Draws frames as the window does, each stepping the engine by the previous frame's wall time,
// or, when `paced_ms` is set, by that fixed time (a display of that refresh on a machine fast
// enough for it). `serve` runs before each frame with the time it steps (the server's ticks).
struct Frames {
  Frames(Engine& e, Frontend& f, gpu::Device& d, bv_engine::gfx::FrameTarget t)
      : engine(e), frontend(f), device(d), target(t) {}

  Engine& engine;
  Frontend& frontend;
  gpu::Device& device;
  bv_engine::gfx::FrameTarget target;
  std::function<void(float)> serve = [](float) {};
  std::optional<float> paced_ms;
  float last_ms = 32.0f;
  float stepped_ms = 0.0f;  // by the last frame
  std::vector<double> wall_ms;

  // One frame; the engine ticks it ran.
  std::uint32_t one() {
    const auto start = Clock::now();
    stepped_ms = paced_ms.value_or(last_ms);
    serve(stepped_ms);
    const std::uint32_t ticks = frontend.step(engine, stepped_ms);
    frontend.draw(engine, target, stepped_ms);
    device.wait_idle();
    last_ms = static_cast<float>(ms_since(start));
    wall_ms.push_back(last_ms);
    return ticks;
  }
};

// One kind of input: what feeds it, what lets it go, and which part of the sight shows it.
struct Input {
  const char* name;
  const char* counter;  // the benchmark counters' prefix
  std::function<void(bv_engine::client::Client&)> press;
  std::function<void(bv_engine::client::Client&)> release;
  std::optional<float> (*shown_by)(const Sight&);
  bool needs_ground = false;  // the tank takes it only while touching the ground
};

// Whether the player's tank can take `input` now: alive and, for a drive input, on the ground.
bool can_take(Engine& engine, const Input& input) {
  const auto* tank = own_tank(engine);
  return tank && (!input.needs_ground || tank->ground_contact);
}

void mouse_x(bv_engine::client::Client& client, Engine& engine, double dx) {
  // As the window's mouse axes: the pixels times the player's mouse scale, through the maps.
  bv_engine::client::input::mouse_axis(
      client, bv_engine::input::kMouseX,
      static_cast<float>(dx * bv_engine::frame::prefs_of(engine.host.shell.part()).mouse_scale));
}

std::vector<Input> inputs(Engine& engine) {
  return {
      {"turn key", "key",
       [](auto& c) { bv_engine::client::input::key(c, SDL_SCANCODE_A, true, std::string_view("a")); },
       [](auto& c) { bv_engine::client::input::key(c, SDL_SCANCODE_A, false, std::nullopt); },
       [](const Sight& s) { return s.tank_yaw; }, true},
      {"mouse", "mouse",
       [&engine](auto& c) { mouse_x(c, engine, kMouseDx); },
       [&engine](auto& c) { mouse_x(c, engine, -kMouseDx); },
       [](const Sight& s) { return std::optional(s.camera_yaw); }},
  };
}

struct Delay {
  int frames = 0;        // 1: the next frame showed it
  double ms = 0.0;       // wall time from the feed to the end of that frame
  double game_ms = 0.0;  // the time those frames stepped the engine by
  std::uint32_t ticks = 0;  // engine ticks run up to that frame, its own included
  bool thrown = false;      // the tank could not take the input for a while (in the air, destroyed)
};

// Brings the player back to life when dead and draws frames until what `input` watches has not
// changed for a few frames; whether it did within the limit.
bool settle(Frames& frames, bv_engine::client::Client& client, const Input& input) {
  std::optional<float> last;
  int steady = 0;
  for (int i = 0; i < kSettleLimit; ++i) {
    if (client.ports.net.control_is_corpse())
      bv_engine::client::game::bind_action(client, bv_engine::client::game::BindAction::Spawn, 1);
    frames.one();
    const auto sight = drawn_sight(frames.frontend, frames.engine);
    const auto now = sight ? input.shown_by(*sight) : std::nullopt;
    const bool still = now && last && std::fabs(turn_between(*now, *last)) <= kTurned;
    steady = still && can_take(frames.engine, input) ? steady + 1 : 0;
    last = now;
    if (steady >= kSteadyFrames) return true;
  }
  return false;
}

// One input fed between two frames; the frames and time until a drawn frame shows it, none
// when none did.
std::optional<Delay> one_trial(Frames& frames, bv_engine::client::Client& client, const Input& input) {
  const auto before = drawn_sight(frames.frontend, frames.engine);
  const auto baseline = before ? input.shown_by(*before) : std::nullopt;
  if (!baseline) return std::nullopt;
  const auto fed = Clock::now();
  input.press(client);
  std::optional<Delay> delay;
  std::uint32_t ticks = 0;
  double stepped = 0.0;
  bool thrown = false;
  for (int f = 1; f <= kEffectFrames && !delay; ++f) {
    ticks += frames.one();
    stepped += frames.stepped_ms;
    const auto sight = drawn_sight(frames.frontend, frames.engine);
    const auto now = sight ? input.shown_by(*sight) : std::nullopt;
    if (now && std::fabs(turn_between(*now, *baseline)) > kTurned) delay = Delay{f, ms_since(fed), stepped, ticks, thrown};
    thrown = thrown || !can_take(frames.engine, input);
  }
  input.release(client);
  return delay;
}

struct Figures {
  std::vector<Delay> delays;  // of inputs the tank could take all along
  int thrown = 0;             // shown after the tank could not take the input for a while
  int missed = 0;
  int unsettled = 0;
};

Figures measure(Frames& frames, bv_engine::client::Client& client, const Input& input, std::mt19937& random) {
  Figures out;
  std::uniform_int_distribution<int> extra(0, 3);
  for (int i = 0; i < kTrials; ++i) {
    if (!settle(frames, client, input)) {
      ++out.unsettled;
      continue;
    }
    for (int n = extra(random); n > 0; --n) frames.one();
    const auto d = one_trial(frames, client, input);
    if (!d) ++out.missed;
    else if (d->thrown) ++out.thrown;
    else out.delays.push_back(*d);
  }
  return out;
}

double median_of(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double worst_of(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

// An input's figures; the goal is two frames plus one 32 ms step. Paced, the delays are the
// time the frames stepped the game by and a frame is the pace; otherwise they are wall time
// and a frame is the median frame.
void report(benchmark::State& state, const std::string& where, const Input& input, const Figures& figures,
            double frame_ms, bool paced) {
  const double goal_ms = 2.0 * frame_ms + 32.0;
  std::vector<double> ms, counts, ticks;
  int within = 0;
  for (const auto& d : figures.delays) {
    ms.push_back(paced ? d.game_ms : d.ms);
    counts.push_back(d.frames);
    ticks.push_back(d.ticks);
    within += ms.back() <= goal_ms ? 1 : 0;
  }
  const std::string c = input.counter;
  state.counters[c + "_median_frames"] = median_of(counts);
  state.counters[c + "_median_ms"] = median_of(ms);
  state.counters[c + "_worst_frames"] = worst_of(counts);
  state.counters[c + "_worst_ms"] = worst_of(ms);
  state.counters[c + "_worst_ticks"] = worst_of(ticks);
  state.counters[c + "_within_goal"] = within;
  state.counters[c + "_missed"] = figures.missed + figures.unsettled;
  state.counters[c + "_thrown"] = figures.thrown;
  fmt::print("key to picture, {}, {}: median {} frames ({:.1f} ms), worst {} frames ({:.1f} ms), ticks run median {} "
             "worst {}; {} of {} inputs within the goal of 2 frames + 32 ms = {:.1f} ms ({} frame {:.1f} ms); "
             "{} missed, {} not settled, {} waited while the tank could not take it (off the ground or destroyed)\n",
             where, input.name, median_of(counts), median_of(ms), worst_of(counts), worst_of(ms), median_of(ticks),
             worst_of(ticks), within, figures.delays.size(), goal_ms, paced ? "paced" : "median", frame_ms,
             figures.missed, figures.unsettled, figures.thrown);
}

// Runs the inputs against a game that plays in `frames` and reports them.
void measure_inputs(benchmark::State& state, const std::string& where, Frames& frames, bv_engine::client::Client& client) {
  std::mt19937 random(104);
  const auto kinds = inputs(frames.engine);
  std::vector<Figures> figures;
  const std::size_t first_frame = frames.wall_ms.size();
  for (auto _ : state) {
    for (const auto& input : kinds) figures.push_back(measure(frames, client, input, random));
  }
  const double frame_ms =
      median_of(std::vector<double>(frames.wall_ms.begin() + static_cast<std::ptrdiff_t>(first_frame), frames.wall_ms.end()));
  state.counters["frame_median_ms"] = frame_ms;
  for (std::size_t i = 0; i < kinds.size() && i < figures.size(); ++i)
    report(state, where, kinds[i], figures[i], frames.paced_ms.value_or(frame_ms), frames.paced_ms.has_value());
}

// Draws frames until the player's own tank is alive on the play screen and drawn, or the limit.
bool enter_play(Frames& frames, bv_engine::client::Client& client) {
  const auto deadline = Clock::now() + kJoinLimit;
  int drawn = 0;
  while (Clock::now() < deadline) {
    if (client.ports.net.control_is_corpse())
      bv_engine::client::game::bind_action(client, bv_engine::client::game::BindAction::Spawn, 1);
    frames.one();
    const auto sight = drawn_sight(frames.frontend, frames.engine);
    drawn = sight && sight->tank_yaw ? drawn + 1 : 0;
    // A few frames more: the shaders are made and the first effects are loaded.
    if (drawn >= 30) return true;
  }
  return false;
}

void BM_KeyToPicture(benchmark::State& state) {
  const bool loopback = state.range(0) != 0;
  const int bots = static_cast<int>(state.range(1));
  const bool paced = state.range(2) != 0;
  const std::string where = fmt::format("{}{}", loopback ? "loopback" : "local", paced ? ", paced at 60 Hz" : "");
  state.SetLabel(fmt::format("{}, {} bots", where, bots));
  auto g = bv_render::testing::headless_gpu();
  if (!g) {
    state.SkipWithError(g.error().c_str());
    return;
  }
  gpu::Device& device = *g->device;
  bv_base::testing::TempDir tmp("key-picture-bench");

  // The server: this process's dedicated engine on a loopback port (loopback runs only).
  std::optional<Engine> server;
  float server_due_ms = 0.0f;
  std::optional<std::uint16_t> port;
  if (loopback) {
    auto made = engine_in(tmp / "server", bots, {"-dedicated", "-mission", "bv1_5"});
    auto* session = made ? bv_engine::session::session_of(made->host.net) : nullptr;
    const auto addr = session ? session->server_addr() : std::nullopt;
    if (!addr) {
      state.SkipWithError(made ? "the dedicated server did not start listening" : made.error().c_str());
      return;
    }
    server.emplace(std::move(*made));
    port = addr->port();
  }

  // The player's engine: hosting the game, or joining the server.
  std::vector<std::string> args;
  if (port) args = {"-connect", fmt::format("127.0.0.1:{}", *port)};
  auto engine = engine_in(tmp / "client", bots, std::move(args));
  if (!engine) {
    state.SkipWithError(engine.error().c_str());
    return;
  }
  if (!loopback) {
    auto& shell = bv_engine::shell::of(engine->host.shell);
    bv_engine::shell::host_game(shell, engine->host.canvas, engine->host.sched.now, "missions/bv1_5.ron");
    engine->tick();
    if (!bv_engine::testing::answer_local_phases(*engine)) {
      state.SkipWithError("no local player");
      return;
    }
  }
  auto* client = bv_engine::client::client_of(engine->host);
  auto frontend = Frontend::create(device, gpu::TextureFormat::rgba8_unorm_srgb, tmp / "client" / "gamedata", false);
  auto target = gpu::render_target(device, "frame", kWidth, kHeight, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!client || !frontend || !target) {
    state.SkipWithError("no frame driver");
    return;
  }
  Frames frames(*engine, *frontend, device, {device, *target, kWidth, kHeight});
  if (server) {
    // The server ticks every 32 ms of the time the player's frames step, at most 8 at once.
    frames.serve = [&](float ms) {
      server_due_ms += ms;
      for (int n = 0; n < 8 && server_due_ms >= 32.0f; ++n) {
        server->tick();
        server_due_ms -= 32.0f;
      }
      server_due_ms = std::min(server_due_ms, 32.0f);
    };
  }
  if (!enter_play(frames, *client)) {
    state.SkipWithError("the player never got a tank on the play screen");
    return;
  }
  // Over loopback the player's game is a network client's, which predicts its own tank.
  const auto& sim = engine->host.play.sim;
  state.counters["network_client"] = sim && sim->net_role == bv_engine::game::NetRole::client ? 1.0 : 0.0;
  if (paced) frames.paced_ms = kPacedMs;
  measure_inputs(state, where, frames, *client);
}
BENCHMARK(BM_KeyToPicture)
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Args({0, 6, 0})
    ->Args({1, 6, 0})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
