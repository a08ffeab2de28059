// Password proof of the connect handshake.
//
// Both sides reduce the password to a 64-bit secret; the client answers the server's cookie with
// a keyed hash of the cookie and its own nonce, so the password itself never travels. This is
// not encryption: all traffic stays in the clear. Secrets and proofs are never logged.
//
// The key and the mixing constant below are part of the protocol: every build that must talk to
// another uses the same values. They live here and nowhere else.
#pragma once

#include <cstdint>
#include <string_view>

namespace bv_net::auth {

// SipHash key that turns a password into its secret.
inline constexpr std::uint64_t kPasswordKey0 = 0x6f70656e62762d70ull;
inline constexpr std::uint64_t kPasswordKey1 = 0x6173737764303131ull;
// Mixed into the second key word of the proof.
inline constexpr std::uint64_t kProofMix = 0x9b3c5e17a2d4f681ull;

// 0 for an empty password; otherwise a non-zero value with bit 0 set.
std::uint64_t secret(std::string_view password);
// 0 when secret is 0; otherwise the keyed hash of cookie and nonce with bit 0 set.
std::uint64_t proof(std::uint64_t secret, std::uint64_t cookie, std::uint64_t nonce);

// What the server holds of one connect response.
struct Handshake {
  std::uint64_t cookie = 0;
  std::uint64_t nonce = 0;
  std::uint64_t proof = 0;

  // True when the server has no password, or when the proof matches the server's password.
  bool verify(std::string_view server_password) const;
};

}  // namespace bv_net::auth
