/*
 * Derives a key from a password and a proof from that key, the cookie and the nonce, which
 * Handshake::verify recomputes and compares. Zero means no password, so real results get their
 * lowest bit set.
 */
#include "bv_net/auth.hpp"

#include <array>

#include "bv_net/rng.hpp"

namespace bv_net::auth {

std::uint64_t secret(std::string_view password) {
  if (password.empty()) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(password.data());
  return rng::siphash24(kPasswordKey0, kPasswordKey1, {bytes, password.size()}) | 1;
}

std::uint64_t proof(std::uint64_t secret, std::uint64_t cookie, std::uint64_t nonce) {
  if (secret == 0) return 0;
  std::array<std::uint8_t, 16> message{};
  for (int i = 0; i < 8; ++i) {
    // Lowest byte first whatever the host's byte order, so both ends hash the same 16 bytes.
    message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(cookie >> (8 * i));
    message[static_cast<std::size_t>(8 + i)] = static_cast<std::uint8_t>(nonce >> (8 * i));
  }
  const std::uint64_t k1 = ((secret << 32) | (secret >> 32)) ^ kProofMix;
  return rng::siphash24(secret, k1, message) | 1;
}

bool Handshake::verify(std::string_view server_password) const {
  if (server_password.empty()) return true;
  return proof == auth::proof(secret(server_password), cookie, nonce);
}

}  // namespace bv_net::auth
