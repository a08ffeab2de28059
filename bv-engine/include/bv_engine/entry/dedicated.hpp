// The dedicated server's loop: fixed 32 ms ticks against the clock, the console polled and a
// pending interrupt taken before each pass, at most 5 ticks back to back; a server that is
// further behind drops the rest of its backlog with a stall line instead of catching up.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace bv_engine::engine {
class Engine;
}

namespace openbv {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kTick{32};
inline constexpr int kMaxTicksPerPass = 5;

// The tick schedule of the dedicated loop.
class TickPacer {
 public:
  explicit TickPacer(Clock::time_point start) : next_(start) {}

  // One pass at `now`: the ticks to run (at most kMaxTicksPerPass) and, when the clock is still
  // behind after them, how far in whole milliseconds (the schedule then restarts from `now`).
  struct Pass {
    int ticks = 0;
    std::optional<std::int64_t> stall_ms;
  };
  Pass pass(Clock::time_point now);
  // When the next tick is due.
  Clock::time_point next() const { return next_; }

 private:
  Clock::time_point next_;
};

// The dedicated mode after the boot: prints the listening address, reads the console from
// standard input and ticks until the quit flag is set, then shuts the engine down. `mission` is
// the mission as the command line named it, for the message when it does not exist.
[[nodiscard]] tl::expected<void, std::string> run_dedicated(bv_engine::engine::Engine& engine,
                                                            std::string_view mission);

}  // namespace openbv
