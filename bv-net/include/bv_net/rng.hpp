// SipHash-2-4 and the small splitmix64 generator of the network code. Neither is encryption:
// the hash keys handshake cookies and password proofs; the generator draws nonces and seeds the
// link simulator.
#pragma once

#include <cstdint>
#include <span>

namespace bv_net::rng {

// SipHash-2-4 of bytes under the 128-bit key (k0, k1), as published.
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);
// SipHash-1-3 under the same key form: fewer rounds, for hashes no peer ever sees.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

// One splitmix64 step: advances state and returns the mixed output.
std::uint64_t splitmix64_next(std::uint64_t& state);

class Rng {
 public:
  explicit Rng(std::uint64_t state) : state_(state) {}
  // 64 bits of operating-system entropy mixed with the wall clock in nanoseconds.
  static Rng from_entropy();

  std::uint64_t next_u64() { return splitmix64_next(state_); }
  std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

}  // namespace bv_net::rng
