/*
 * Runs a background thread that pumps a link while its owner is too busy to do so. The owner lends
 * a pump and a clock with hold and takes them back with release; the thread starts at the first
 * hold and lasts until destruction. One mutex guards all shared state and is held during a pump,
 * so release returns only when no pump is running.
 */
#include "bv_engine/session/link_keeper.hpp"

#include <system_error>

namespace bv_engine::session {

bv_net::time::Duration clock_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  // A start later than now counts as zero, because the unsigned cast would turn a negative count
  // into a huge duration.
  return bv_net::time::Duration::from_nanos(ns < 0 ? 0 : static_cast<std::uint64_t>(ns));
}

LinkKeeper::~LinkKeeper() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so that the thread cannot miss it between testing stop_ and going to
    // sleep.
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// False means the pump was not taken: an argument was empty, the thread could not start, or
// another pump is still held.
bool LinkKeeper::hold(Pump pump, Clock clock) {
  if (!pump || !clock) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    if (pump_) return false;
    pump_ = std::move(pump);
    clock_ = std::move(clock);
    due_ = std::chrono::steady_clock::now() + kFirstPump;
  }
  wake_.notify_all();
  return true;
}

void LinkKeeper::release() {
  const std::lock_guard lock(mutex_);
  pump_ = nullptr;
  clock_ = nullptr;
}

std::uint64_t LinkKeeper::pumps() const {
  const std::lock_guard lock(mutex_);
  return pumps_;
}

void LinkKeeper::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!pump_) {
      wake_.wait(lock, [this] { return stop_ || pump_ != nullptr; });
      continue;
    }
    if (std::chrono::steady_clock::now() < due_) {
      wake_.wait_until(lock, due_);
      continue;
    }
    // The lease has outlasted a frame: the engine thread is busy and will not touch the link
    // until it takes it back, which waits for this step.
    pump_(clock_());
    ++pumps_;
    due_ = std::chrono::steady_clock::now() + kPumpEvery;
  }
}

}  // namespace bv_engine::session
