#include "bv_engine/entry/dedicated.hpp"

#include <cstdio>
#include <thread>

#include "bv_engine/console/engine_session.hpp"
#include "bv_engine/console/stop.hpp"
#include "bv_engine/engine/engine.hpp"

namespace openbv {

TickPacer::Pass TickPacer::pass(Clock::time_point now) {
  Pass out;
  while (now >= next_ && out.ticks < kMaxTicksPerPass) {
    ++out.ticks;
    next_ += kTick;
  }
  if (now >= next_) {
    out.stall_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - next_).count();
    next_ = now + kTick;
  }
  return out;
}

tl::expected<void, std::string> run_dedicated(bv_engine::engine::Engine& engine) {
  const auto address = engine.host.net->server_addr(engine.host);
  if (!address)
    return tl::unexpected(std::string("dedicated server: no network server (missing or bad -mission?)"));
  std::printf("dedicated server listening on %s\n", address->c_str());
  std::printf("console: type `help` for commands\n");
  std::fflush(stdout);
  auto console = bv_engine::console::Console::stdin_console();
  const auto session = bv_engine::console::engine_session(engine);

  TickPacer pacer(Clock::now());
  while (!engine.host.quit) {
    console.poll(*session);
    bv_engine::console::take_stop(engine);
    if (engine.host.quit) break;
    const auto pass = pacer.pass(Clock::now());
    for (int i = 0; i < pass.ticks; ++i) engine.tick();
    if (pass.stall_ms) {
      std::fprintf(stderr, "[server] stall: %lld ms behind, dropped\n",
                   static_cast<long long>(*pass.stall_ms));
    }
    std::this_thread::sleep_until(pacer.next());
  }
  engine.shutdown();
  return {};
}

}  // namespace openbv
