/*
 * Runs the dedicated server on an engine that has already booted. run_dedicated first makes sure
 * that the server listens and that its mission exists, and returns a message if not. It then
 * repeats console input, stop requests, due ticks and sleep until the host is told to quit, and
 * shuts the engine down. TickPacer decides how many ticks each round owes.
 */
#include "bv_engine/entry/dedicated.hpp"

#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/client/glue.hpp"
#include "bv_engine/console/engine_session.hpp"
#include "bv_engine/console/stop.hpp"
#include "bv_engine/engine/engine.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/glue.hpp"

namespace openbv {

// Counts the ticks that are due and moves next_ past now. With a 10 ms tick and next_ 25 ms
// behind, three ticks are due and next_ lands 5 ms ahead, if the cap allows three.
TickPacer::Pass TickPacer::pass(Clock::time_point now) {
  Pass out;
  while (now >= next_ && out.ticks < kMaxTicksPerPass) {
    ++out.ticks;
    // Steps from the planned time, not from now, so late wake-ups do not add up to drift.
    next_ += kTick;
  }
  // Still behind at the cap: the remaining lag is reported and given up, otherwise later passes
  // would keep running full bursts to catch up.
  if (now >= next_) {
    out.stall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - next_).count();
    next_ = now + kTick;
  }
  return out;
}

namespace {

// Why the server cannot start on the mission the boot launched; none when it can. `typed` is
// the mission as the command line named it.
std::optional<std::string> mission_problem(const bv_engine::host::ServerPart& server, const bv_engine::fs::GameFs& files,
                                           std::string_view typed) {
  auto* glue = bv_engine::server::glue_of(server);
  if (!glue || !glue->server_present()) return std::nullopt;
  const std::string& mission = glue->server_for_read().session.mission;
  if (!mission.empty() && files.exists(mission)) return std::nullopt;
  // The mission's resolved name is added only when it differs from what was typed.
  if (mission.empty() || mission == typed) return fmt::format("dedicated server: --mission {}: no such mission", typed);
  return fmt::format("dedicated server: --mission {}: no such mission ({} is missing)", typed, mission);
}

}  // namespace

tl::expected<void, std::string> run_dedicated(bv_engine::engine::Engine& engine, std::string_view mission) {
  // The port is bound before the mission is launched: without one, no mission was loaded.
  const auto address = engine.host.net->server_address();
  if (!address) {
    const auto* session = bv_engine::session::session_of(engine.host.net);
    if (session && session->listen_error) return tl::unexpected("dedicated server: " + *session->listen_error);
    // Without a mission the boot launches nothing, so nothing listens: say what is missing.
    const auto* client = bv_engine::client::client_of(engine.host);
    if (!client || client->glue.start_mission.empty())
      return tl::unexpected(std::string("dedicated server: no mission given: start it with --mission MISSION (for example bv1_1)"));
    return tl::unexpected(std::string("dedicated server: not listening (no network session)"));
  }
  if (auto problem = mission_problem(engine.host.server, engine.host.fs, mission)) return tl::unexpected(std::move(*problem));
  std::printf("dedicated server listening on %s\n", address->c_str());
  std::printf("console: type `help` for commands\n");
  // Output to a pipe or file is buffered, and the loop below may run for days before exit would
  // flush it.
  std::fflush(stdout);
  auto console = bv_engine::console::Console::stdin_console();
  const auto session = bv_engine::console::engine_session(engine);

  TickPacer pacer(Clock::now());
  while (!engine.host.quit) {
    console.poll(*session);
    bv_engine::console::take_stop(engine.host.log, engine.host.quit);
    // Tested again here so that a quit from the console or a stop request runs no further ticks.
    if (engine.host.quit) break;
    const auto pass = pacer.pass(Clock::now());
    for (int i = 0; i < pass.ticks; ++i) engine.tick();
    if (pass.stall_ms) {
      std::fprintf(stderr, "[server] stall: %lld ms behind, dropped\n",
                   static_cast<long long>(*pass.stall_ms));
    }
    // Returns at once if the ticks took longer than planned; the next pass then catches up.
    std::this_thread::sleep_until(pacer.next());
  }
  engine.shutdown();
  return {};
}

}  // namespace openbv
