// The dedicated loop's tick schedule: ticks due against the clock, at most five per pass, and a
// stall line with the rest of the backlog dropped.
#include <gtest/gtest.h>

#include <optional>

#include "bv_engine/entry/dedicated.hpp"

namespace {

using namespace std::chrono_literals;
using openbv::Clock;
using openbv::TickPacer;

TEST(DedicatedPacer, TicksDueAtMostFivePerPassAndStallsDropTheBacklog) {
  const Clock::time_point t0{};
  struct Case {
    std::chrono::milliseconds at;  // since the previous pass's schedule start
    int ticks;
    std::optional<std::int64_t> stall;
    std::chrono::milliseconds next;  // since t0
  } cases[] = {
      {0ms, 1, std::nullopt, 32ms},     // the first tick at once
      {10ms, 0, std::nullopt, 32ms},    // early: nothing due
      {32ms, 1, std::nullopt, 64ms},
      {100ms, 2, std::nullopt, 128ms},  // two due, the third not yet
      // 200 ms late: five ticks, then 40 ms still behind; the schedule restarts from now.
      {328ms, 5, 40, 360ms},
      {360ms, 1, std::nullopt, 392ms},
  };
  TickPacer pacer(t0);
  for (const auto& c : cases) {
    const auto pass = pacer.pass(t0 + c.at);
    EXPECT_EQ(pass.ticks, c.ticks) << c.at.count();
    EXPECT_EQ(pass.stall_ms, c.stall) << c.at.count();
    EXPECT_EQ(pacer.next(), t0 + c.next) << c.at.count();
  }
}

}  // namespace
