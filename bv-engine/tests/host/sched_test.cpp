/*
 * Checks a scheduler whose clock moves in ticks of 32 and which fires queued events in order of
 * due time, then id. During a tick the clock stands at each event's due time while its handler
 * runs, so what a handler schedules counts from that moment and may still fire in the same tick.
 * The tests drive it through a helper that records each firing, and some set the clock, the id
 * counter or the queue by hand to reach the limits of their ranges.
 */
#include "bv_engine/host/sched.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace bv_engine::sched {
namespace {

// One firing; at is the clock as the handler saw it, not the due time, and the two differ for
// overdue events.
struct Fired {
  Event kind;
  std::uint32_t id;
  std::uint64_t at;
  bool operator==(const Fired&) const = default;
};

// Runs one tick and records what fired and when.
std::vector<Fired> tick(Scheduler& s, const std::function<void(Event, std::uint32_t)>& also = {}) {
  std::vector<Fired> out;
  s.tick([&](Event kind, std::uint32_t id) {
    out.push_back({kind, id, s.now});
    // Runs inside the tick, after the firing is recorded, so a test can schedule more events from
    // a handler.
    if (also) also(kind, id);
  });
  return out;
}

TEST(Scheduler, SameDueTimeFiresInIdOrderAndTheClockJumpsToEachDueTime) {
  Scheduler s;
  const auto a = s.schedule_timer(20);
  const auto b = s.schedule(Event::SoloEnd, 10);
  const auto c = s.schedule_timer(10);
  const auto d = s.schedule(Event::LightingProgress, 40);
  EXPECT_EQ((std::vector<std::uint32_t>{a, b, c, d}), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  // b and c are both due at 10 and b has the lower id, so it goes first; a was scheduled earliest
  // but is due later. d, due at 40, lies past this tick's end at 32.
  EXPECT_EQ(tick(s), (std::vector<Fired>{{Event::SoloEnd, b, 10}, {Event::ServerTimer, c, 10},
                                         {Event::ServerTimer, a, 20}}));
  EXPECT_EQ(s.now, 32u);
  // d is still queued here: timers holds ServerTimer events only.
  EXPECT_TRUE(s.timers.empty());
  EXPECT_EQ(tick(s), (std::vector<Fired>{{Event::LightingProgress, d, 40}}));
  EXPECT_EQ(s.now, 64u);
}

TEST(Scheduler, EventsAHandlerSchedulesFireInTheSameTickWhileDueByItsEnd) {
  struct Case {
    std::uint64_t first_delay;   // when the first timer fires in tick 1
    std::uint64_t second_delay;  // what its handler schedules
    int fires_in_tick;           // 1 or 2, or 3 for the tick after
  };
  const Case cases[] = {
      {5, 0, 1},    // zero delay: same tick, at the same moment
      {31, 1, 1},   // due 32, the tick's end: same tick
      {32, 1, 2},   // due 33: next tick
      {0, 33, 2},   // due 33: next tick
      {31, 33, 2},  // due 64: next tick's end
      {32, 33, 3},  // due 65: the tick after
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first_delay) + " then " + std::to_string(c.second_delay));
    Scheduler s;
    s.schedule_timer(c.first_delay);
    std::uint32_t second = 0;
    const auto arm = [&](Event, std::uint32_t id) {
      // A new scheduler gives the first timer id 1. Without this test the second timer would arm
      // another one when it fires.
      if (id == 1) second = s.schedule_timer(c.second_delay);
    };
    int fired_in = 0;
    for (int t = 1; t <= 3 && fired_in == 0; ++t) {
      for (const Fired& f : tick(s, arm)) {
        if (f.id == second && second != 0) {
          fired_in = t;
          // The second delay counts from the first timer's due time, not from the tick's end: 31 +
          // 33 = 64, where counting from 32 would give 65.
          EXPECT_EQ(f.at, c.first_delay + c.second_delay);
        }
      }
    }
    EXPECT_EQ(fired_in, c.fires_in_tick);
  }
}

TEST(Scheduler, SkippedTimeFiresItsEventsOverdueAtTheNextTick) {
  Scheduler s;
  const auto a = s.schedule_timer(300);
  const auto b = s.schedule(Event::SoloEnd, 100);
  const auto c = s.schedule_timer(990);
  s.skip(968);
  EXPECT_EQ(s.now, 968u);
  EXPECT_EQ(s.timers.size(), 2u) << "a skip fires nothing";
  // Overdue events keep their due order, 100 before 300, but see the clock at 968, since it never
  // runs backwards. c is due within the tick and fires at its own 990.
  EXPECT_EQ(tick(s), (std::vector<Fired>{{Event::SoloEnd, b, 968}, {Event::ServerTimer, a, 968},
                                         {Event::ServerTimer, c, 990}}));
  EXPECT_EQ(s.now, 1000u);
  s.skip(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(s.now, std::numeric_limits<std::uint64_t>::max()) << "the clock saturates";
}

TEST(Scheduler, CancelledTimersNeverFireAndOtherKindsCannotBeCancelled) {
  Scheduler s;
  const auto timer = s.schedule_timer(1);
  const auto solo = s.schedule(Event::SoloEnd, 1);
  EXPECT_TRUE(s.cancel(timer));
  EXPECT_FALSE(s.cancel(timer));
  EXPECT_FALSE(s.cancel(solo));
  EXPECT_EQ(tick(s), (std::vector<Fired>{{Event::SoloEnd, solo, 1}}));
}

TEST(Scheduler, EmptyQueueStillAdvancesTheClock) {
  Scheduler s;
  EXPECT_TRUE(tick(s).empty());
  EXPECT_TRUE(tick(s).empty());
  EXPECT_EQ(s.now, 64u);
}

TEST(Scheduler, IdsWrapToOneNeverZeroAndSkipPendingTimers) {
  Scheduler s;
  s.next_id = std::numeric_limits<std::uint32_t>::max() - 1;
  EXPECT_EQ(s.schedule_timer(1000), std::numeric_limits<std::uint32_t>::max() - 1);
  EXPECT_EQ(s.schedule_timer(1000), std::numeric_limits<std::uint32_t>::max());
  // Id 1 still belongs to an old pending timer; 2 is free again.
  s.timers.emplace(1, 5000);
  // A pending timer has an entry in both containers, timers by id and queue by due time and id, so
  // one made by hand needs both.
  s.queue.emplace(Scheduler::Key{5000, 1}, Event::ServerTimer);
  EXPECT_EQ(s.schedule_timer(1000), 2u);
  // Other kinds draw from the same id counter as timers.
  EXPECT_EQ(s.schedule(Event::LightingProgress, 1), 3u);
}

TEST(Scheduler, ClockRunsPastThirtyTwoBits) {
  Scheduler s;
  s.now = std::numeric_limits<std::uint32_t>::max() - 10;
  const auto id = s.schedule_timer(20);
  const std::uint64_t due = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 10;
  EXPECT_EQ(tick(s), (std::vector<Fired>{{Event::ServerTimer, id, due}}));
  EXPECT_EQ(s.now, std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 22);
  // Delays never overflow the clock: the due time stops at its end.
  s.now = std::numeric_limits<std::uint64_t>::max() - 5;
  // The due time and the tick's end both stop at the largest value, so the event is due by that
  // end and still fires.
  s.schedule_timer(100);
  EXPECT_EQ(tick(s).size(), 1u);
  EXPECT_EQ(s.now, std::numeric_limits<std::uint64_t>::max());
}

TEST(Scheduler, ATimerThatReArmsWithoutDelayCannotHangATick) {
  Scheduler s;
  s.schedule_timer(0);
  const auto rearm = [&](Event, std::uint32_t) { s.schedule_timer(0); };
  const auto first = tick(s, rearm);
  // Each firing queues another timer due at 0, so only the limit ends the tick; the clock still
  // moves on to 32 with one timer left waiting.
  EXPECT_EQ(first.size(), kMaxFiringsPerTick);
  EXPECT_EQ(s.now, 32u);
  // The deferred one fires first in the next tick, without moving the clock back.
  const auto second = tick(s, rearm);
  EXPECT_EQ(second.size(), kMaxFiringsPerTick);
  EXPECT_EQ(second.front().at, 32u);
  EXPECT_EQ(s.now, 64u);
}

}  // namespace
}  // namespace bv_engine::sched
