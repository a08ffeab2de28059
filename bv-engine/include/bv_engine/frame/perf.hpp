// Timing samples and event counters of the frame driver, for diagnostics only: the last 100,000
// samples of each label in a ring, how many were ever added, and counters of rare events.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace bv_engine::frame {

inline constexpr std::size_t kPerfRing = 100000;

struct Perf {
  // Labels are static texts ("tick", "render 3d", ...).
  std::map<std::string_view, std::vector<double>> samples;  // milliseconds
  std::map<std::string_view, std::uint64_t> counts;
  std::map<std::string_view, std::uint64_t> counters;

  void add(std::string_view label, double ms);
  void count(std::string_view label) { ++counters[label]; }
};

// Milliseconds from `start` to now, the unit of every sample.
inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bv_engine::frame
