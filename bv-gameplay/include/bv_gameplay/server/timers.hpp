// The rules server's pending timers: what is to be done when the host reports a timer due.
//
// The server keeps no clock. It asks the host to schedule a delay, stores under the returned
// id what is to be done, and acts when the engine calls Server::fire with that id. A timer is
// in the table from scheduling until it fires or is cancelled, so it never fires twice.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <variant>

#include "bv_gameplay/entity.hpp"
#include "bv_gameplay/server/host.hpp"
#include "bv_gameplay/server/ids.hpp"

namespace bv_gameplay::server::timers {

struct RoundWarning { friend bool operator==(const RoundWarning&, const RoundWarning&) = default; };
struct TimeLimit { friend bool operator==(const TimeLimit&, const TimeLimit&) = default; };
struct RoundOver { friend bool operator==(const RoundOver&, const RoundOver&) = default; };
struct NextRound { friend bool operator==(const NextRound&, const NextRound&) = default; };
struct SoloTick { friend bool operator==(const SoloTick&, const SoloTick&) = default; };
struct EndRound { friend bool operator==(const EndRound&, const EndRound&) = default; };
struct PracticeDone { friend bool operator==(const PracticeDone&, const PracticeDone&) = default; };
struct BalanceBots { friend bool operator==(const BalanceBots&, const BalanceBots&) = default; };
struct RefreshPlayers {
  friend bool operator==(const RefreshPlayers&, const RefreshPlayers&) = default;
};
struct ResetDefaults {
  friend bool operator==(const ResetDefaults&, const ResetDefaults&) = default;
};
struct StartHeartbeat {
  friend bool operator==(const StartHeartbeat&, const StartHeartbeat&) = default;
};
struct LoadObjects { friend bool operator==(const LoadObjects&, const LoadObjects&) = default; };
struct Respawn {
  ClientId client = 0;
  friend bool operator==(const Respawn&, const Respawn&) = default;
};
struct ClientSound {
  host::SoundRef sound;
  ClientId client = 0;
  friend bool operator==(const ClientSound&, const ClientSound&) = default;
};
struct RestorePickup {
  host::PickupRef pickup;
  entity::EntityId entity{};
  friend bool operator==(const RestorePickup&, const RestorePickup&) = default;
};
struct Unmute {
  ClientId client = 0;
  friend bool operator==(const Unmute&, const Unmute&) = default;
};
struct FloodDecay {
  ClientId client = 0;
  friend bool operator==(const FloodDecay&, const FloodDecay&) = default;
};
struct VoteTimeout { friend bool operator==(const VoteTimeout&, const VoteTimeout&) = default; };

// The kinds in kind-number order (0 to 17).
using Timer = std::variant<RoundWarning, TimeLimit, RoundOver, NextRound, SoloTick, EndRound,
                           PracticeDone, BalanceBots, RefreshPlayers, ResetDefaults,
                           StartHeartbeat, LoadObjects, Respawn, ClientSound, RestorePickup,
                           Unmute, FloodDecay, VoteTimeout>;

// The client a timer names, if it names one (Respawn, ClientSound, Unmute, FloodDecay).
std::optional<ClientId> client_of(const Timer& timer);

class Timers {
 public:
  // Asks the host for an id and stores the timer under it, replacing one stored there.
  TimerId schedule(host::Clock& clock, std::uint32_t delay_ms, Timer timer);
  // Stores a timer under an id the caller got from the host itself.
  void insert(TimerId id, Timer timer) { pending_.insert_or_assign(id, std::move(timer)); }
  // Removes and cancels through the host every stored timer the test holds for, in increasing
  // id order.
  void cancel_where(host::Clock& clock, const std::function<bool(const Timer&)>& test);
  // Removes the timer stored under `id`; none when there is none.
  std::optional<Timer> take(TimerId id);

  const std::map<TimerId, Timer>& pending() const noexcept { return pending_; }
  bool empty() const noexcept { return pending_.empty(); }
  std::size_t size() const noexcept { return pending_.size(); }

 private:
  std::map<TimerId, Timer> pending_;
};

// The delay of a RoundOver's follow-up: the intermission seconds as a 32-bit float, times 1000,
// rounded and clamped to 0..4294967295 ms.
std::uint32_t intermission_delay(std::uint32_t intermission_s);

}  // namespace bv_gameplay::server::timers
