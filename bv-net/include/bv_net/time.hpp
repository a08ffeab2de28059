// Network time: a duration since a fixed start, in whole seconds and nanoseconds. Every network
// operation takes the current time as an argument; differences saturate at zero.
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

namespace bv_net::time {

struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // always below 1e9

  static constexpr std::uint32_t kNanosPerSec = 1'000'000'000u;

  static constexpr Duration from_secs(std::uint64_t s) { return Duration{s, 0}; }
  static constexpr Duration from_millis(std::uint64_t ms) {
    return Duration{ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
  }
  static constexpr Duration from_nanos(std::uint64_t ns) {
    return Duration{ns / kNanosPerSec, static_cast<std::uint32_t>(ns % kNanosPerSec)};
  }
  // Rounded to the nearest nanosecond; negative and NaN give zero, huge values saturate.
  static Duration from_secs_f64(double s) {
    if (!(s > 0)) return Duration{};
    if (s >= 1.8e19) return Duration{std::numeric_limits<std::uint64_t>::max(), kNanosPerSec - 1};
    const double whole = std::floor(s);
    auto secs = static_cast<std::uint64_t>(whole);
    auto nanos = static_cast<std::uint64_t>(std::llround((s - whole) * 1e9));
    if (nanos >= kNanosPerSec) {
      secs += 1;
      nanos -= kNanosPerSec;
    }
    return Duration{secs, static_cast<std::uint32_t>(nanos)};
  }

  constexpr double as_secs_f64() const {
    return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
  }
  constexpr std::uint64_t as_millis() const { return secs * 1000 + nanos / 1'000'000u; }

  // Saturates at zero when other is later.
  constexpr Duration saturating_sub(Duration other) const {
    if (*this <= other) return Duration{};
    if (nanos >= other.nanos) return Duration{secs - other.secs, nanos - other.nanos};
    return Duration{secs - other.secs - 1, nanos + kNanosPerSec - other.nanos};
  }

  friend constexpr Duration operator+(Duration a, Duration b) {
    std::uint64_t nanos = std::uint64_t{a.nanos} + b.nanos;
    std::uint64_t secs = a.secs + b.secs + nanos / kNanosPerSec;
    if (secs < a.secs) return Duration{std::numeric_limits<std::uint64_t>::max(), kNanosPerSec - 1};
    return Duration{secs, static_cast<std::uint32_t>(nanos % kNanosPerSec)};
  }

  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

}  // namespace bv_net::time
