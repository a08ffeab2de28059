/*
 * Keeps the latest kPerfRing timings per label, overwriting the oldest once a label's ring is
 * full.
 */
#include "bv_engine/frame/perf.hpp"

namespace bv_engine::frame {

void Perf::add(std::string_view label, double ms) {
  std::uint64_t& n = counts[label];
  auto& ring = samples[label];
  if (ring.size() < kPerfRing)
    ring.push_back(ms);
  else
    ring[static_cast<std::size_t>(n % kPerfRing)] = ms;
  ++n;
}

}  // namespace bv_engine::frame
