// Link simulator: wraps a datagram socket and delays, jitters and drops outgoing datagrams, and
// with `incoming` set the received ones too, to imitate a bad network. Steered through a
// SimHandle that shares the state behind one mutex. Nothing blocks and no thread is started:
// queued datagrams leave on the first send_to, recv_from or release at or after their due time,
// and delayed arrivals are handed out by recv_from once theirs has come.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bv_net/time.hpp"
#include "bv_net/transport.hpp"

namespace bv_net::simlink {

using addr::SocketAddr;

struct LinkParams {
  time::Duration delay;
  time::Duration jitter;
  double loss = 0.0;  // probability 0..1
};

struct Queued {
  time::Duration due;
  std::uint64_t seq = 0;
  SocketAddr to;
  std::vector<std::uint8_t> bytes;
};

struct QueuedLater {
  bool operator()(const Queued& a, const Queued& b) const {
    if (a.due != b.due) return a.due > b.due;
    return a.seq > b.seq;
  }
};

struct SimState {
  std::optional<LinkParams> default_link;  // none: datagrams pass straight through
  std::unordered_map<SocketAddr, LinkParams> links;  // per destination, over the default
  std::unordered_map<SocketAddr, time::Duration> last_due;
  std::priority_queue<Queued, std::vector<Queued>, QueuedLater> queue;
  std::optional<LinkParams> incoming;  // none: received datagrams pass straight through
  std::priority_queue<Queued, std::vector<Queued>, QueuedLater> arrivals;  // `to` is the sender
  std::unordered_map<SocketAddr, time::Duration> last_arrival;
  time::Duration now;
  std::uint64_t rng = 0;  // splitmix64 state
  std::uint64_t push_count = 0;
  std::uint64_t dropped = 0;
};

struct Shared {
  std::mutex mutex;
  SimState state;
};

// Exclusive access to the simulator state while it lives.
class SimGuard {
 public:
  explicit SimGuard(Shared& shared) : lock_(shared.mutex), state_(shared.state) {}
  SimState* operator->() { return &state_; }
  SimState& operator*() { return state_; }

 private:
  std::unique_lock<std::mutex> lock_;
  SimState& state_;
};

class SimHandle {
 public:
  explicit SimHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  SimGuard lock() const { return SimGuard(*shared_); }
  void set_now(time::Duration now) const { lock()->now = now; }

 private:
  std::shared_ptr<Shared> shared_;
};

class SimLink final : public transport::Datagram {
 public:
  // A fresh simulator over inner: no default link, clock 0, generator seeded with seed.
  static std::pair<std::unique_ptr<SimLink>, SimHandle> create(
      std::unique_ptr<transport::Datagram> inner, std::uint64_t seed);

  [[nodiscard]] tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const SocketAddr& to) override;
  std::optional<transport::Received> recv_from(std::span<std::uint8_t> buffer) override;
  SocketAddr local_addr() const override { return inner_->local_addr(); }

  // Sends every queued datagram whose due time has come.
  void release();

 private:
  SimLink(std::unique_ptr<transport::Datagram> inner, std::shared_ptr<Shared> shared)
      : inner_(std::move(inner)), shared_(std::move(shared)) {}

  std::unique_ptr<transport::Datagram> inner_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::uint8_t> scratch_;  // one received datagram on its way into `arrivals`
};

}  // namespace bv_net::simlink
