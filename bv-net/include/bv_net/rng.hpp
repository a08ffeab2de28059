// SipHash-2-4, the small splitmix64 generator of the network code and the operating system's
// random source. Nothing here is encryption: the hash keys handshake cookies and password
// proofs; the generator draws nonces and seeds the link simulator.
//
// splitmix64 can be run backwards: one output gives away the state, and with it every output
// before and after. Keys are therefore never drawn from a generator whose outputs are sent;
// they come straight from the system's random source (`draw_endpoint_keys`).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include <tl/expected.hpp>

namespace bv_net::rng {

// SipHash-2-4 of bytes under the 128-bit key (k0, k1), as published.
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);
// SipHash-1-3 under the same key form: fewer rounds, for hashes no peer ever sees.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

// One splitmix64 step: advances state and returns the mixed output.
std::uint64_t splitmix64_next(std::uint64_t& state);

// Fills the span completely with unpredictable bytes, or says why it could not.
using EntropySource = std::function<tl::expected<void, std::string>(std::span<std::uint8_t>)>;

// The operating system's random source (getrandom(2)); retried when a signal interrupts it.
// Waits at boot until the system has gathered enough entropy. Error: "getrandom: " and the
// system's reason.
[[nodiscard]] tl::expected<void, std::string> os_entropy(std::span<std::uint8_t> out);

// What a server endpoint or master draws once at start. The cookie key never leaves the
// process; the wire key keys the generator whose outputs are sent (nonces, tokens). The two
// come from separate bytes of the source, so no value seen on the wire tells anything about the
// cookie key.
struct EndpointKeys {
  std::array<std::uint64_t, 2> cookie_key{};
  std::array<std::uint64_t, 2> wire_key{};
};

// 32 bytes from source: the cookie key words, then the wire key words (each little-endian).
// Error: "cannot draw the handshake keys: " and the source's reason.
[[nodiscard]] tl::expected<EndpointKeys, std::string> draw_endpoint_keys(const EntropySource& source);

// The generator of values an endpoint sends and later checks (nonces, connection and query
// tokens): SipHash-2-4 of a counter under a secret key. Unlike splitmix64, seeing any number of
// its outputs tells nothing about the next one, so an off-path sender cannot guess a token.
class WireRng {
 public:
  explicit WireRng(std::array<std::uint64_t, 2> key) : key_(key) {}
  std::uint64_t next_u64();

 private:
  std::array<std::uint64_t, 2> key_;
  std::uint64_t counter_ = 0;
};

class Rng {
 public:
  explicit Rng(std::uint64_t state) : state_(state) {}
  // 64 bits of operating-system entropy mixed with the wall clock in nanoseconds; when the
  // system source fails, the clock alone. For nonces only, never for keys.
  static Rng from_entropy();

  std::uint64_t next_u64() { return splitmix64_next(state_); }
  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

}  // namespace bv_net::rng
