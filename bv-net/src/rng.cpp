/*
 * Supplies the keyed hashes and random numbers behind the handshake and the wire nonces. One
 * SipHash core serves both siphash24 and siphash13. draw_endpoint_keys splits a single draw of
 * entropy into a cookie key and a wire key, and WireRng turns its key into a stream by hashing a
 * counter. Rng is seeded separately from system entropy mixed with the clock.
 */
#include "bv_net/rng.hpp"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "bv_base/bytes.hpp"

namespace bv_net::rng {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // The word enters v3 before the rounds and v0 after them; both halves are needed for the result
  // to match standard SipHash.
  template <int Rounds>
  void compress(std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < Rounds; ++i) round();
    v0 ^= m;
  }
};

std::uint64_t load_le64(const std::uint8_t* p) { return bv_base::bytes::load_little<std::uint64_t>(p); }

// SipHash with C compression and D finalisation rounds (fixed, so the rounds unroll).
template <int C, int D>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const std::size_t n = bytes.size();
  const std::size_t whole = n & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.compress<C>(load_le64(bytes.data() + i));
  // Final block: the remaining bytes, with the length's low byte on top.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xFF) << 56;
  // At most 7 bytes remain, so they fill bits 0 to 55 and never touch the length byte. For 13
  // bytes, whole is 8 and five bytes land here; for 8 bytes the final block holds only the length.
  for (std::size_t i = 0; i < n - whole; ++i) {
    last |= static_cast<std::uint64_t>(bytes[whole + i]) << (8 * i);
  }
  s.compress<C>(last);
  s.v2 ^= 0xFF;
  for (int i = 0; i < D; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  return siphash<2, 4>(k0, k1, bytes);
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
  return siphash<1, 3>(k0, k1, bytes);
}

// The caller owns the state, which advances on every call. The mixing is reversible, so distinct
// states give distinct outputs.
std::uint64_t splitmix64_next(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

[[nodiscard]] tl::expected<void, std::string> os_entropy(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what is already filled. On an error, out may be partly written.
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(fmt::format("getrandom: {}", std::strerror(errno)));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

[[nodiscard]] tl::expected<EndpointKeys, std::string> draw_endpoint_keys(const EntropySource& source) {
  // One draw covers both keys, so a failure yields no keys at all rather than a half-filled pair.
  std::array<std::uint8_t, 32> bytes{};
  if (auto filled = source(bytes); !filled) {
    return tl::unexpected(fmt::format("cannot draw the handshake keys: {}", filled.error()));
  }
  EndpointKeys keys;
  keys.cookie_key = {load_le64(bytes.data()), load_le64(bytes.data() + 8)};
  keys.wire_key = {load_le64(bytes.data() + 16), load_le64(bytes.data() + 24)};
  return keys;
}

std::uint64_t WireRng::next_u64() {
  std::array<std::uint8_t, 8> block{};
  // The counter is written out low byte first, so the stream does not depend on the machine's byte
  // order.
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(counter_ >> (8 * i));
  }
  // Advancing the counter on every call keeps the hashed blocks distinct until 64 bits wrap.
  ++counter_;
  return siphash24(key_[0], key_[1], block);
}

Rng Rng::from_entropy() {
  std::array<std::uint8_t, 8> buf{};
  const std::uint64_t entropy = os_entropy(buf) ? load_le64(buf.data()) : 0;
  const auto clock = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  // The clock goes through one mixing step so that its few changing low bits spread over the
  // whole state; two calls in one process differ even if the entropy source failed.
  std::uint64_t clock_state = clock;
  return Rng(entropy ^ splitmix64_next(clock_state));
}

}  // namespace bv_net::rng
