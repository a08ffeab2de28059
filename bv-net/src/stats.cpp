/*
 * Measures bytes per second as a running sum over a one-second window, dropping expired samples on
 * both recording and reading.
 */
#include "bv_net/stats.hpp"

namespace bv_net::stats {

void RateMeter::record(time::Duration now, std::uint64_t bytes) {
  samples_.emplace_back(now, bytes);
  total_ += bytes;
  prune(now);
}

std::uint64_t RateMeter::per_second(time::Duration now) {
  prune(now);
  return total_;
}

void RateMeter::prune(time::Duration now) {
  const auto one_second = time::Duration::from_secs(1);
  // A sample from 2.0 s still counts at 2.9 s and leaves at 3.0 s.
  while (!samples_.empty() && now.saturating_sub(samples_.front().first) >= one_second) {
    total_ -= samples_.front().second;
    samples_.pop_front();
  }
}

}  // namespace bv_net::stats
