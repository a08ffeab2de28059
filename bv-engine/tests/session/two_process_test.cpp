// Two processes play over loopback: `openbv --dedicated` runs as a child process and a client
// engine built and booted as the program builds it joins it from this process. The client runs
// through the loading phases into the game and sees the server's tanks move; both sides print
// their network statistics; clients that lack the map, whose game data differs or whose mods
// differ are turned away with the text that says why. A master server started as a third
// process lists the dedicated server for the client's server browser.
//
// Every wait has a deadline; nothing leaves 127.0.0.1.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <bv_base/testing/child.hpp>
#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/quiet_engine.hpp>
#include <bv_net/browser.hpp>
#include <bv_net/transport.hpp>
#include <bv_shell/prefs.hpp>
#include <bv_shell/settings.hpp>

#include "bv_engine/host/canvas.hpp"
#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/client/glue.hpp"
#include "bv_engine/engine/engine.hpp"
#include "bv_engine/session/client_slot.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_import/testing/synthetic_install.hpp"
#include "dedicated_process.hpp"

namespace bv_engine::session {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using testing::free_udp_port;
using testing::write_local_only_settings;
using bv_base::testing::Child;
using Clock = Child::Clock;
using bv_net::addr::SocketAddr;

// ---- child processes

// The port at the end of the line that starts with `start` in `text`; none without one.
std::optional<std::uint16_t> port_after(const std::string& text, std::string_view start) {
  const auto at = text.find(start);
  if (at == std::string::npos) return std::nullopt;
  const auto end = text.find('\n', at);
  if (end == std::string::npos) return std::nullopt;
  const auto colon = text.rfind(':', end);
  if (colon == std::string::npos || colon < at) return std::nullopt;
  unsigned port = 0;
  for (std::size_t i = colon + 1; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(text[i] - '0');
    if (port > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

// ---- fixtures: asset trees and data folders

// An asset tree for a server or a client: imported from the synthetic install.
void make_asset_tree(const stdfs::path& root) { bv_import::testing::copy_imported_tree(root); }

std::string read_file(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const stdfs::path& path, std::string_view text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Starts `openbv --dedicated` on `map` over `dir`/assets and `dir`/data; its port once it
// listens, none (with a failure) otherwise.
std::optional<std::uint16_t> start_dedicated(Child& server, const stdfs::path& dir, std::string_view map,
                                             std::vector<std::string> extra, bool console = false) {
  const std::uint16_t port = free_udp_port();
  if (port == 0) {
    ADD_FAILURE() << "no free port";
    return std::nullopt;
  }
  std::vector<std::string> args = {OPENBV_EXE, "--dedicated", "--no-sound", "--net-stats", "--port", std::to_string(port),
                                   "--assets", (dir / "assets").string(), "--data", (dir / "data").string(),
                                   "--mission", std::string(map)};
  args.insert(args.end(), extra.begin(), extra.end());
  if (!server.start(args, {}, console ? Child::Input::pipe : Child::Input::none)) {
    ADD_FAILURE() << "the program did not start";
    return std::nullopt;
  }
  if (!server.wait_for("console: type `help` for commands\n", Clock::now() + 60s)) {
    ADD_FAILURE() << "the server did not start listening:\n" << server.text();
    return std::nullopt;
  }
  const auto listening = port_after(server.text(), "dedicated server listening on ");
  if (!listening) ADD_FAILURE() << server.text();
  return listening;
}

// ---- the client in this process

// A client engine as the program builds it (default parts, the boot sequence), without sound,
// booted with "-connect" to the server.
struct ClientEngine {
  std::optional<engine::Engine> engine;
  Clock::time_point next_tick = Clock::now();

  bool boot(const stdfs::path& assets, const stdfs::path& data, std::uint16_t port) {
    auto made = testing::quiet_engine(data, assets);
    if (!made) {
      ADD_FAILURE() << made.error();
      return false;
    }
    engine.emplace(std::move(*made));
    engine->args = {"-connect", fmt::format("127.0.0.1:{}", port)};
    // What "--net-stats" sets, at a shorter interval.
    session().stats_every = bv_net::time::Duration::from_secs(1);
    return engine->boot();
  }

  host::EngineHost& host() { return engine->host; }
  Session& session() { return *session_of(engine->host.net); }
  client::Client& client() { return *client::client_of(engine->host); }
  LinkSlot& slot() { return dynamic_cast<LinkSlot&>(*session().client_half); }

  bool logged(std::string_view start) const {
    const auto& lines = engine->host.log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.second.rfind(start, 0) == 0; });
  }
  std::string log_text() const {
    std::string out;
    for (const auto& [level, line] : engine->host.log.lines()) out += line + "\n";
    return out;
  }

  // Ticks at the engine's pace (32 ms), draining the server's output, until `done` or the
  // deadline.
  bool run_until(Child& server, const std::function<bool()>& done, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      server.drain();
      const auto now = Clock::now();
      if (now >= next_tick) {
        engine->tick();
        next_tick = std::max(next_tick + 32ms, now - 100ms);
      }
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // The positions of the tanks of the client's world by id.
  std::map<std::uint32_t, bv_assets::math::Vec3> tank_positions() {
    std::map<std::uint32_t, bv_assets::math::Vec3> out;
    if (!engine->host.play.sim) return out;
    for (const auto& tank : engine->host.play.sim->world.tanks)
      if (!tank.removed) out.emplace(static_cast<std::uint32_t>(tank.id), tank.position);
    return out;
  }
};

// The number in "snapshot avg {} B" of the last server statistics line, none without one.
std::optional<double> last_snapshot_average(const std::string& text) {
  const std::string_view key = ", snapshot avg ";
  const auto at = text.rfind(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

TEST(TwoProcesses, AClientJoinsPlaysAndMismatchedClientsAreTurnedAway) {
  bv_base::testing::TempDir dir("two_process");
  make_asset_tree(dir / "server" / "assets");
  ASSERT_NO_FATAL_FAILURE(write_local_only_settings(dir / "server" / "data", false));
  Child server;
  // A map that declares no definitions of its own: a client without it has the server's game
  // data and learns that it lacks the map.
  const auto port = start_dedicated(server, dir / "server", "bv2_5", {});
  ASSERT_TRUE(port);

  // A client with the same game joins, loads and plays.
  ASSERT_NO_FATAL_FAILURE(write_local_only_settings(dir / "client" / "data", false));
  const stdfs::path client_assets = dir / "client" / "assets";
  make_asset_tree(client_assets);
  ClientEngine good;
  ASSERT_TRUE(good.boot(client_assets, dir / "client" / "data", *port));
  ASSERT_TRUE(good.run_until(server, [&] { return good.logged("*** Initial Control Object"); }, 60s))
      << good.log_text() << "\n--- server:\n" << server.text();
  EXPECT_TRUE(server.text().find(fmt::format("Connection established: {} from 127.0.0.1:", kRemoteBase)) !=
              std::string::npos)
      << server.text();
  for (const char* phase : {"Connection accepted", "*** New Mission: missions/bv2_5.ron",
                            "*** Phase 1: Download Definitions & Targets", "*** Phase 2: Download Mission Objects",
                            "*** Phase 3: Mission Lighting", "Mission lighting done"})
    EXPECT_TRUE(good.logged(phase)) << phase;
  EXPECT_EQ(good.slot().mission, "missions/bv2_5.ron") << "the client runs the server's mission";
  ASSERT_TRUE(good.host().play.mission);
  EXPECT_EQ(good.host().canvas.content(), std::optional<std::uint8_t>(canvas::PlayGui));

  // Snapshots flow: the server's tanks move in the client's world.
  std::map<std::uint32_t, bv_assets::math::Vec3> first;
  ASSERT_TRUE(good.run_until(server, [&] { return (first = good.tank_positions()).size() >= 2; }, 60s))
      << "the client's world holds the player's and the bots' tanks";
  const bool moved = good.run_until(
      server,
      [&] {
        for (const auto& [id, pos] : good.tank_positions())
          if (auto it = first.find(id); it != first.end() && !(it->second == pos)) return true;
        return false;
      },
      60s);
  EXPECT_TRUE(moved) << "no replicated tank moved";

  // Both sides print their statistics: the server the snapshot size, the client its prediction.
  std::size_t from = server.text().size();
  ASSERT_TRUE(good.run_until(
      server,
      [&] {
        const auto average = last_snapshot_average(server.text().substr(from));
        return average && *average > 0.0;
      },
      60s))
      << server.text();
  EXPECT_NE(server.text().find("[net] client "), std::string::npos);
  EXPECT_TRUE(good.logged("[net] prediction: ")) << good.log_text();
  EXPECT_TRUE(good.logged(fmt::format("[net] server 127.0.0.1:{}: rtt ", *port))) << good.log_text();
  // The client predicts its own tank and reconciles it with the server's acknowledged moves.
  ASSERT_NE(good.slot().client_rep(), nullptr);
  EXPECT_GT(good.slot().client_rep()->predict.stats.reconciles, 0u) << good.log_text();
  // One printer: each connection line of the client is followed by one prediction line.
  std::size_t connection_lines = 0, prediction_lines = 0;
  for (const auto& [level, line] : good.host().log.lines()) {
    connection_lines += line.rfind("[net] server ", 0) == 0;
    prediction_lines += line.rfind("[net] prediction: ", 0) == 0;
  }
  EXPECT_EQ(connection_lines, prediction_lines);

  // The server falls silent: the client's HUD shows the lag icon; it goes again when the
  // snapshots come back.
  server.signal(SIGSTOP);
  const bool lagging = good.run_until(server, [&] { return good.client().state.lag_icon; }, 60s);
  server.signal(SIGCONT);
  EXPECT_TRUE(lagging);
  EXPECT_TRUE(good.run_until(server, [&] { return !good.client().state.lag_icon; }, 60s));
  const std::uint32_t defs_here = good.host().data.def_count;
  good.engine->shutdown();
  EXPECT_TRUE(server.wait_for(fmt::format("Client {} dropped: disconnect", kRemoteBase), Clock::now() + 60s))
      << server.text();

  // Clients that cannot play on this server end with the reason on the error screen.
  const stdfs::path no_map = dir / "no_map";
  make_asset_tree(no_map);
  for (const char* ext : {".ron", ".ter", "_macro.png"}) stdfs::remove(no_map / "missions" / (std::string("bv2_5") + ext));
  const stdfs::path other_data = dir / "other_data";
  make_asset_tree(other_data);
  {
    std::string tanks = read_file(other_data / "data" / "tanks.ron");
    const auto at = tanks.find("corpse_fade_time: 30,");
    ASSERT_NE(at, std::string::npos);
    tanks.replace(at, 21, "corpse_fade_time: 31,");
    write_file(other_data / "data" / "tanks.ron", tanks);
  }
  struct Case {
    const char* name;
    stdfs::path assets;
    std::vector<std::string> mods;  // enabled in the client's settings
    std::string reason;
  };
  const Case cases[] = {
      {"map missing", no_map, {},
       "You don't have the map \"bv2_5\" (missions/bv2_5.ron) the server plays: install the mod that has it, or "
       "copy the map into your mods folder"},
      {"game data differs", other_data, {},
       fmt::format("Game data differs from the server's ({} defs here, {} there)", defs_here, defs_here)},
      {"mods differ", client_assets, {"Extra"},
       "This server's game is modded differently: disable the mod \"Extra 2\" (the server does not use it). "
       "Change your mods in Options > Mods and restart."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path data = dir / fmt::format("client{}", n++);
    ASSERT_NO_FATAL_FAILURE(write_local_only_settings(data, false, c.mods));
    if (!c.mods.empty())
      write_file(data / "mods" / "Extra" / "mod.ron", "(name: \"Extra\", version: \"2\", affects_gameplay: true)");
    ClientEngine refused;
    ASSERT_TRUE(refused.boot(c.assets, data, *port));
    const std::string shown = "The server has dropped the connection: " + c.reason;
    const bool ended = refused.run_until(
        server,
        [&] {
          const auto& message = shell::of(refused.host().shell).message;
          return message && message->text == shown;
        },
        60s);
    EXPECT_TRUE(ended) << refused.log_text();
    EXPECT_TRUE(refused.logged(c.reason)) << refused.log_text();
    EXPECT_EQ(refused.host().canvas.content(), std::optional<std::uint8_t>(canvas::connErrorGui));
    EXPECT_FALSE(refused.slot().link_id()) << "the link is given up";
    refused.engine->shutdown();
  }

  EXPECT_EQ(server.stop(), 0) << "one signal ends the server in order:\n" << server.text();
}

// The server's console sees a joined client's ping and loss; its simulated loss and lag reach
// the client's measurements; a server stopped by a signal tells the client why it ended.
TEST(TwoProcesses, ConsoleMeasuresSimulatesLagAndTheClientLearnsOfTheShutdown) {
  bv_base::testing::TempDir dir("two_process_console");
  make_asset_tree(dir / "server" / "assets");
  ASSERT_NO_FATAL_FAILURE(write_local_only_settings(dir / "server" / "data", false));
  Child server;
  const auto port = start_dedicated(server, dir / "server", "bv2_5", {}, true);
  ASSERT_TRUE(port);
  ASSERT_NO_FATAL_FAILURE(write_local_only_settings(dir / "client" / "data", false));
  make_asset_tree(dir / "client" / "assets");
  ClientEngine client;
  ASSERT_TRUE(client.boot(dir / "client" / "assets", dir / "client" / "data", *port));
  ASSERT_TRUE(client.run_until(server, [&] { return client.logged("*** Initial Control Object"); }, 60s))
      << client.log_text() << "\n--- server:\n" << server.text();

  // The status: one player beside the bots; the client's row with its address, ping and loss
  // as whole numbers; then a row per bot, whose name kick takes as listed.
  std::size_t from = server.text().size();
  ASSERT_TRUE(server.type("status"));
  ASSERT_TRUE(client.run_until(server, [&] { return server.text().find(" bot ", from) != std::string::npos; }, 60s))
      << server.text().substr(from);
  client.run_until(server, [] { return false; }, 200ms);
  {
    const std::string text = server.text().substr(from);
    EXPECT_NE(text.find("; 1/"), std::string::npos) << "bots are not counted as players:\n" << text;
    const auto at = text.find("IP:127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string row = text.substr(at, text.find('\n', at) - at);
    EXPECT_EQ(row.find(" -"), std::string::npos) << "ping and loss are known: " << row;
    // "    17  Name                 bot ...": the id, then the name in its 20 columns.
    const auto bot = text.find(" bot ");
    const auto line_start = text.rfind('\n', bot) + 1;
    const std::string line = text.substr(line_start, bot - line_start);
    ASSERT_GE(line.size(), 28u) << line;
    std::string id = line.substr(0, 6), name = line.substr(8, 20);
    id.erase(0, id.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    const std::size_t kick_from = server.text().size();
    ASSERT_TRUE(server.type("kick " + name));
    EXPECT_TRUE(server.wait_for(fmt::format("kicked {} ({})\n", name, id), Clock::now() + 60s, kick_from))
        << server.text().substr(kick_from);
  }

  // What the client measures of its link to the server, once a fresh measurement is in.
  const auto measured = [&] {
    const auto id = client.slot().link_id();
    return id ? client.session().ping_loss(*id, client.session().last_now) : std::nullopt;
  };
  ASSERT_TRUE(measured());
  const double quiet_rtt = measured()->first;
  ASSERT_TRUE(server.type("simLag 20 200"));
  ASSERT_TRUE(server.wait_for("simulated loss 20%, lag 200 ms", Clock::now() + 60s)) << server.text();
  std::pair<double, double> lagged{0.0, 0.0};
  client.run_until(
      server,
      [&] {
        if (const auto m = measured()) lagged = *m;
        return lagged.first > quiet_rtt + 120.0 && lagged.second > 0.0;
      },
      60s);
  EXPECT_GT(lagged.first, quiet_rtt + 120.0) << "rtt with 100 ms added each way";
  EXPECT_LT(lagged.first, quiet_rtt + 1000.0);
  EXPECT_GT(lagged.second, 0.0) << "loss";
  ASSERT_TRUE(server.type("simLag 0 0"));
  ASSERT_TRUE(server.wait_for("simulated loss 0%, lag 0 ms", Clock::now() + 60s)) << server.text();
  ASSERT_TRUE(client.run_until(server, [&] { return measured() && measured()->first < lagged.first - 100.0; }, 60s))
      << "the lag ends: " << measured()->first;

  // One signal: the server shuts down in order and the client is told so.
  server.signal(SIGTERM);
  const bool told =
      client.run_until(server, [&] { return client.log_text().find("Server shut down") != std::string::npos; }, 60s);
  EXPECT_TRUE(told) << client.log_text();
  EXPECT_EQ(client.log_text().find("Server dropped the connection"), std::string::npos) << client.log_text();
  EXPECT_EQ(server.wait_exit(Clock::now() + 60s), 0) << server.text();
  client.engine->shutdown();
}

TEST(TwoProcesses, TheServerBrowserListsADedicatedServerThroughAMaster) {
  bv_base::testing::TempDir dir("two_process_master");
  // A port found free can be taken by another process before the master binds it: the master
  // says so and ends, and is started again on another port.
  std::uint16_t master_port = 0;
  std::optional<Child> started;
  for (int tries = 0; tries < 5; ++tries) {
    master_port = free_udp_port();
    ASSERT_NE(master_port, 0);
    started.emplace();
    ASSERT_TRUE(started->start({OPENBV_EXE, "--master", "--port", std::to_string(master_port)}, {}, Child::Input::none));
    if (started->wait_for(fmt::format(":{}\n", master_port), Clock::now() + 60s) ||
        started->text().find("Address already in use") == std::string::npos)
      break;
    started->stop();
  }
  Child& master = *started;
  ASSERT_NE(master.text().find(fmt::format(":{}\n", master_port)), std::string::npos) << master.text();

  make_asset_tree(dir / "server" / "assets");
  ASSERT_NO_FATAL_FAILURE(write_local_only_settings(dir / "server" / "data", true));
  Child server;
  const std::string master_text = fmt::format("127.0.0.1:{}", master_port);
  const auto port = start_dedicated(server, dir / "server", "bv1_5", {"--master-server", master_text});
  ASSERT_TRUE(port);
  EXPECT_TRUE(server.wait_for(fmt::format("Master server {}: listed; this server's internet address is 127.0.0.1:{}",
                                          master_text, *port),
                              Clock::now() + 60s))
      << server.text();

  // The client's server browser asks the master and then the server.
  bv_net::browser::BrowserHost host;
  host.open = [](std::uint16_t) -> tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string> {
    auto socket = bv_net::transport::UdpTransport::bind("127.0.0.1:0");
    if (!socket) return tl::unexpected(socket.error());
    return std::make_unique<bv_net::transport::UdpTransport>(std::move(*socket));
  };
  host.log = [](int, std::string_view) {};
  bv_net::browser::QueryState state;
  const auto start = Clock::now();
  const auto now = [&] {
    return bv_net::time::Duration::from_nanos(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()));
  };
  const SocketAddr masters[] = {SocketAddr::v4(127, 0, 0, 1, master_port)};
  bv_net::browser::query_master(state, host, masters, true, now());
  const auto deadline = Clock::now() + 60s;
  while (Clock::now() < deadline && !(state.browser && !state.browser->servers.empty())) {
    server.drain();
    master.drain();
    bv_net::browser::poll(state, now());
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(state.browser);
  ASSERT_EQ(state.browser->servers.size(), 1u) << state.status;
  EXPECT_EQ(state.browser->servers[0].addr, SocketAddr::v4(127, 0, 0, 1, *port));
  const auto row = bv_net::browser::row(0, state.browser->servers[0]);
  EXPECT_TRUE(row.dedicated);
  EXPECT_TRUE(row.compatible);
  EXPECT_EQ(row.map, "The Neverending Stream") << "the name of the server's mission";

  EXPECT_EQ(server.stop(), 0) << "one signal ends the server in order:\n" << server.text();
}

}  // namespace
}  // namespace bv_engine::session
