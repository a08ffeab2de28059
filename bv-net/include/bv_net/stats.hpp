// Traffic meters of a connection.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

#include "bv_net/time.hpp"

namespace bv_net::stats {

// Bytes seen in the last second.
class RateMeter {
 public:
  // Adds a sample, then forgets every sample taken 1 s or more before now.
  void record(time::Duration now, std::uint64_t bytes);
  // Forgets old samples as record does and returns the bytes of the last second.
  std::uint64_t per_second(time::Duration now);

 private:
  void prune(time::Duration now);

  std::deque<std::pair<time::Duration, std::uint64_t>> samples_;
  std::uint64_t total_ = 0;
};

}  // namespace bv_net::stats
