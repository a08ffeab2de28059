// Keeps the network session's links answering while the engine thread is busy with work that
// does not run the network step: building a mission's scene and its renderer, or drawing a
// frame that takes seconds on a slow machine. A remote server hears nothing from a client in
// that time, nor the remote clients of a hosted game from their server, and each side drops the
// other once its link time-out has passed.
//
// The engine thread lends a link (the own transport client, or the hosting server's endpoint
// with its clients' connections) for the span of such work and takes it back before the next
// network step; nothing else touches the link in between. While the lease lasts longer than a
// frame should, the keeper thread runs the link's keep-alive step every `kPumpEvery`: it reads
// what arrives (and so acknowledges it) and sends the acknowledgements, resends and keep-alives
// that are due. What arrived stays queued on the link for the engine's next receive step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "bv_net/time.hpp"

namespace bv_engine::session {

// The time since `start` on the steady clock (the session clock).
bv_net::time::Duration clock_since(std::chrono::steady_clock::time_point start);

class LinkKeeper {
 public:
  using Clock = std::function<bv_net::time::Duration()>;
  // One keep-alive step of the lent link at the given session time; runs on the keeper thread.
  using Pump = std::function<void(bv_net::time::Duration)>;

  // A lease shorter than this is an ordinary frame: the link is not touched.
  static constexpr std::chrono::milliseconds kFirstPump{100};
  static constexpr std::chrono::milliseconds kPumpEvery{50};

  LinkKeeper() = default;
  ~LinkKeeper();
  LinkKeeper(const LinkKeeper&) = delete;
  LinkKeeper& operator=(const LinkKeeper&) = delete;

  // Engine thread: `pump` keeps the lent link until `release`; `clock` gives the session clock.
  // Both are called on the keeper thread only. False when the keeper already holds a lease or no
  // keeper thread could start: the link then stays with the engine thread.
  bool hold(Pump pump, Clock clock);
  // Engine thread: ends the lease once a step under way is done; the link is the engine's again.
  void release();
  // Steps taken on lent links so far.
  std::uint64_t pumps() const;

 private:
  void run();

  Pump pump_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::steady_clock::time_point due_;
  std::uint64_t pumps_ = 0;
  bool stop_ = false;
  std::thread thread_;  // started by the first `hold`
};

}  // namespace bv_engine::session
