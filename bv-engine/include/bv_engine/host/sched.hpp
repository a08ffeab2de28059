// The engine's timed events: the rules server's timers, the lighting progress of a loading
// client and the end of a solo game, ordered by due time and then by id and fired by the tick.
//
// The clock counts milliseconds of game time in 64 bits, so it never freezes. A tick fires at
// most kMaxFiringsPerTick events; the excess waits for the next tick, so a timer that keeps
// re-arming itself with no delay cannot hold the engine thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

namespace bv_engine::sched {

enum class Event : std::uint8_t {
  ServerTimer = 0,      // the rules server's timer with the event's id
  LightingProgress = 1, // the loading client's lighting step
  SoloEnd = 2,          // the end of a solo game
};

inline constexpr std::uint64_t kTickMs = 32;
inline constexpr std::size_t kMaxFiringsPerTick = 4096;

class Scheduler {
 public:
  using Key = std::pair<std::uint64_t, std::uint32_t>;  // (due time, id)

  // A cancellable rules-server timer due `delay` ms from now; answers its id.
  std::uint32_t schedule_timer(std::uint64_t delay);
  // An event of another kind due `delay` ms from now; it cannot be cancelled. Answers its id.
  std::uint32_t schedule(Event kind, std::uint64_t delay);
  // Removes a pending timer; false when no timer has that id.
  bool cancel(std::uint32_t id);

  // One tick of the clock: fires, in due order and through `fire`, every event due by now + 32
  // (events the handler adds within that window too), setting the clock to each event's due
  // time before its handler runs, then sets the clock to now + 32.
  void tick(const std::function<void(Event kind, std::uint32_t id)>& fire);
  // Moves the clock on by `ms` without a tick (time the frame driver ran no ticks for): what
  // fell due meanwhile fires, overdue and in due order, at the next tick.
  void skip(std::uint64_t ms);

  std::uint64_t now = 0;
  std::uint32_t next_id = 1;
  std::map<Key, Event> queue;
  std::unordered_map<std::uint32_t, std::uint64_t> timers;  // id -> due time

 private:
  std::uint32_t take_id();
  std::uint64_t due_in(std::uint64_t delay) const;
};

}  // namespace bv_engine::sched
