// Keeps the own link to a remote server answering while the engine thread is busy with work
// that does not run the network step: building a mission's scene and its renderer, or drawing a
// frame that takes seconds on a slow machine. The server hears nothing from a client in that
// time and would drop it once its link time-out passed.
//
// The engine thread lends the transport client to the keeper for the span of such work and
// takes it back before the next network step; nothing else touches the client in between.
// While the lease lasts longer than a frame should, the keeper thread reads what arrives (and so
// acknowledges it) and sends the acknowledgements, resends and keep-alives that are due, every
// `kPumpEvery`. What arrived stays queued on the client for the engine's next receive step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bv_net/client.hpp"
#include "bv_net/simlink.hpp"
#include "bv_net/time.hpp"

namespace bv_engine::netgame {

// The time since `start` on the steady clock (the session clock).
bv_net::time::Duration clock_since(std::chrono::steady_clock::time_point start);

class LinkKeeper {
 public:
  using Clock = std::function<bv_net::time::Duration()>;

  // A lease shorter than this is an ordinary frame: the link is not touched.
  static constexpr std::chrono::milliseconds kFirstPump{100};
  static constexpr std::chrono::milliseconds kPumpEvery{50};

  LinkKeeper() = default;
  ~LinkKeeper();
  LinkKeeper(const LinkKeeper&) = delete;
  LinkKeeper& operator=(const LinkKeeper&) = delete;

  // Engine thread: takes the link (and its simulator's handle) until `release`; `clock` gives the
  // session clock and is called on the keeper thread. False, with the link left where it was,
  // when there is none, the keeper already holds one or no keeper thread could start.
  bool hold(std::unique_ptr<bv_net::client::Client>& link, std::optional<bv_net::simlink::SimHandle> sim,
            Clock clock);
  // Engine thread: the held link back (null when none is held), after a step under way ends.
  std::unique_ptr<bv_net::client::Client> release();
  // Datagrams the keeper found to be no game packet since the last call.
  std::uint64_t take_undecodable();
  // Steps taken on held links so far.
  std::uint64_t pumps() const;

 private:
  void run();

  Clock clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<bv_net::client::Client> link_;
  std::optional<bv_net::simlink::SimHandle> sim_;
  std::chrono::steady_clock::time_point due_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(bv_net::packet::kMaxDatagram + 1);
  std::uint64_t undecodable_ = 0;
  std::uint64_t pumps_ = 0;
  bool stop_ = false;
  std::thread thread_;  // started by the first `hold`
};

}  // namespace bv_engine::netgame
