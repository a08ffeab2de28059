#include "bv_engine/host/sched.hpp"

#include <algorithm>
#include <limits>

namespace bv_engine::sched {

namespace {
constexpr std::uint64_t kEnd = std::numeric_limits<std::uint64_t>::max();
}  // namespace

std::uint64_t Scheduler::due_in(std::uint64_t delay) const {
  return delay > kEnd - now ? kEnd : now + delay;
}

std::uint32_t Scheduler::take_id() {
  // Ids run 1..2^32-1 and wrap to 1. After a wrap an id still held by a pending timer is
  // skipped, so a cancel can never reach the wrong timer.
  for (;;) {
    const std::uint32_t id = next_id;
    next_id = id == std::numeric_limits<std::uint32_t>::max() ? 1 : id + 1;
    if (!timers.contains(id)) return id;
  }
}

std::uint32_t Scheduler::schedule_timer(std::uint64_t delay) {
  const std::uint32_t id = take_id();
  const std::uint64_t due = due_in(delay);
  queue.emplace(Key{due, id}, Event::ServerTimer);
  timers.emplace(id, due);
  return id;
}

std::uint32_t Scheduler::schedule(Event kind, std::uint64_t delay) {
  const std::uint32_t id = take_id();
  queue.emplace(Key{due_in(delay), id}, kind);
  return id;
}

bool Scheduler::cancel(std::uint32_t id) {
  const auto it = timers.find(id);
  if (it == timers.end()) return false;
  queue.erase(Key{it->second, id});
  timers.erase(it);
  return true;
}

void Scheduler::skip(std::uint64_t ms) { now = due_in(ms); }

void Scheduler::tick(const std::function<void(Event, std::uint32_t)>& fire) {
  const std::uint64_t target = due_in(kTickMs);
  for (std::size_t fired = 0; fired < kMaxFiringsPerTick && !queue.empty(); ++fired) {
    const auto first = queue.begin();
    const auto [due, id] = first->first;
    if (due > target) break;
    const Event kind = first->second;
    queue.erase(first);
    timers.erase(id);
    // Events deferred from an earlier tick are overdue; the clock never runs backwards.
    now = std::max(now, due);
    fire(kind, id);
  }
  now = target;
}

}  // namespace bv_engine::sched
