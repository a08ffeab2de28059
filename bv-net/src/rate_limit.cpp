#include "bv_net/rate_limit.hpp"

#include <algorithm>
#include <cstring>

namespace bv_net::rate_limit {

std::size_t IpKeyHash::operator()(const IpKey& key) const noexcept {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::memcpy(&lo, key.data(), 8);
  std::memcpy(&hi, key.data() + 8, 8);
  // Two multiply-xorshift rounds: every input bit reaches the low bits the table uses.
  std::uint64_t h = lo * 0x9E3779B97F4A7C15ull ^ hi;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return static_cast<std::size_t>(h);
}

bool IpKeyEqual::operator()(const IpKey& a, const IpKey& b) const noexcept {
  std::uint64_t x[2];
  std::uint64_t y[2];
  std::memcpy(x, a.data(), sizeof x);
  std::memcpy(y, b.data(), sizeof y);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

IpKey ip_key(const SocketAddr& source) { return source.ip16(); }

namespace {

// The IP with every octet from `v6_octets` on cleared (an IPv4 address keeps its /24).
IpKey ip_prefix(const SocketAddr& source, std::ptrdiff_t v6_octets) {
  IpKey key = source.ip16();
  const bool v4 = std::all_of(key.begin(), key.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
                  key[10] == 0xFF && key[11] == 0xFF;
  // IPv4: keep the mapped prefix and three octets (/24).
  std::fill(key.begin() + (v4 ? 15 : v6_octets), key.end(), std::uint8_t{0});
  return key;
}

}  // namespace

IpKey prefix_key(const SocketAddr& source) { return ip_prefix(source, 8); }

IpKey site_key(const SocketAddr& source) { return ip_prefix(source, 6); }

bool Bucket::take(double rate, double capacity, Duration now) {
  tokens = std::min(tokens + now.saturating_sub(refill).as_secs_f64() * rate, capacity);
  refill = now;
  if (tokens < 1.0) return false;
  tokens -= 1.0;
  return true;
}

}  // namespace bv_net::rate_limit
