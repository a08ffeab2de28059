/*
 * Checks the keyed hash, the random generator and the password handshake built on secrets and
 * proofs. Known outputs pin the first two, because a changed hash or sequence would still look
 * plausible. The proof tests derive a secret from a password, combine it with a cookie and a
 * nonce, and then alter one input at a time to show that each of them affects the result.
 */
#include "bv_net/auth.hpp"
#include "bv_net/rng.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using namespace bv_net;

namespace {
// Published SipHash-2-4 outputs for the key 00 01 .. 0F and the messages 00 01 .. (n-1),
// n = 0..63, as little-endian 64-bit words.
constexpr std::uint64_t kSipVectors[64] = {
0x726fdb47dd0e0e31ull, 0x74f839c593dc67fdull, 0x0d6c8009d9a94f5aull, 
0x85676696d7fb7e2dull, 0xcf2794e0277187b7ull, 0x18765564cd99a68dull, 
0xcbc9466e58fee3ceull, 0xab0200f58b01d137ull, 0x93f5f5799a932462ull, 
0x9e0082df0ba9e4b0ull, 0x7a5dbbc594ddb9f3ull, 0xf4b32f46226bada7ull, 
0x751e8fbc860ee5fbull, 0x14ea5627c0843d90ull, 0xf723ca908e7af2eeull, 
0xa129ca6149be45e5ull, 0x3f2acc7f57c29bdbull, 0x699ae9f52cbe4794ull, 
0x4bc1b3f0968dd39cull, 0xbb6dc91da77961bdull, 0xbed65cf21aa2ee98ull, 
0xd0f2cbb02e3b67c7ull, 0x93536795e3a33e88ull, 0xa80c038ccd5ccec8ull, 
0xb8ad50c6f649af94ull, 0xbce192de8a85b8eaull, 0x17d835b85bbb15f3ull, 
0x2f2e6163076bcfadull, 0xde4daaaca71dc9a5ull, 0xa6a2506687956571ull, 
0xad87a3535c49ef28ull, 0x32d892fad841c342ull, 0x7127512f72f27cceull, 
0xa7f32346f95978e3ull, 0x12e0b01abb051238ull, 0x15e034d40fa197aeull, 
0x314dffbe0815a3b4ull, 0x027990f029623981ull, 0xcadcd4e59ef40c4dull, 
0x9abfd8766a33735cull, 0x0e3ea96b5304a7d0ull, 0xad0c42d6fc585992ull, 
0x187306c89bc215a9ull, 0xd4a60abcf3792b95ull, 0xf935451de4f21df2ull, 
0xa9538f0419755787ull, 0xdb9acddff56ca510ull, 0xd06c98cd5c0975ebull, 
0xe612a3cb9ecba951ull, 0xc766e62cfcadaf96ull, 0xee64435a9752fe72ull, 
0xa192d576b245165aull, 0x0a8787bf8ecb74b2ull, 0x81b3e73d20b49b6full, 
0x7fa8220ba3b2eceaull, 0x245731c13ca42499ull, 0xb78dbfaf3a8d83bdull, 
0xea1ad565322a1a0bull, 0x60e61c23a3795013ull, 0x6606d7e446282b93ull, 
0x6ca4ecb15c5f91e1ull, 0x9f626da15c9625f3ull, 0xe51b38608ef25f57ull, 
0x958a324ceb064572ull, };
}  // namespace

TEST(SipHash, MatchesPublishedVectors) {
  // The key bytes 00 to 0F read as two little-endian words, so byte 00 ends up lowest in k0 and
  // byte 08 lowest in k1.
  const std::uint64_t k0 = 0x0706050403020100ull;
  const std::uint64_t k1 = 0x0F0E0D0C0B0A0908ull;
  std::vector<std::uint8_t> msg;
  for (std::size_t n = 0; n < 64; ++n) {
    // Checked before the push, so the message holds exactly n bytes: none at n = 0, then 00, then
    // 00 01.
    EXPECT_EQ(rng::siphash24(k0, k1, msg), kSipVectors[n]) << "message length " << n;
    msg.push_back(static_cast<std::uint8_t>(n));
  }
}

TEST(Rng, SplitMixSequenceAndEntropy) {
  rng::Rng r(0);
  EXPECT_EQ(r.next_u64(), 0xE220A8397B1DCDAFull);
  // splitmix64 adds a fixed increment to its state on each step, so from seed 0 the state after
  // one step is the increment itself. The output above is that state after mixing.
  EXPECT_EQ(r.state(), 0x9E3779B97F4A7C15ull);
  // Two separate seedings must differ; a chance match of 64-bit states is too rare to disturb the
  // test.
  EXPECT_NE(rng::Rng::from_entropy().state(), rng::Rng::from_entropy().state());
}

TEST(PasswordProof, EmptyPasswordMeansNoProof) {
  EXPECT_EQ(auth::secret(""), 0u);
  // A zero secret gives a zero proof even though the cookie and nonce are not zero.
  EXPECT_EQ(auth::proof(0, 123, 456), 0u);
  EXPECT_TRUE((auth::Handshake{1, 2, 0}.verify("")));
  EXPECT_TRUE((auth::Handshake{1, 2, 0xFFFF}.verify("")));
}

TEST(PasswordProof, SecretsAndProofsHaveLowBitSet) {
  for (const char* pw : {"a", "hunter2", "correct horse"}) {
    const auto s = auth::secret(pw);
    // A set low bit means the value cannot be 0, which is kept for "no password". Without it a
    // real password could, by bad luck, hash to that value.
    EXPECT_EQ(s & 1, 1u) << pw;
    EXPECT_EQ(auth::proof(s, 1, 2) & 1, 1u) << pw;
  }
  // A client without a password (proof 0) never passes a server password.
  EXPECT_FALSE((auth::Handshake{1, 2, 0}.verify("pw")));
}

TEST(PasswordProof, VerifiesAndEveryInputMatters) {
  const auto s = auth::secret("tank");
  const std::uint64_t cookie = 0x1111222233334444ull, nonce = 0x5555666677778888ull;
  const auto p = auth::proof(s, cookie, nonce);
  EXPECT_TRUE((auth::Handshake{cookie, nonce, p}.verify("tank")));
  // Only the case of the last letter differs, a single bit (0x6B against 0x4B), and the proof must
  // still fail.
  EXPECT_FALSE((auth::Handshake{cookie, nonce, p}.verify("tanK")));
  EXPECT_NE(auth::proof(auth::secret("tanl"), cookie, nonce), p);
  // The cookie ends in 4, so adding 1 flips just its lowest bit.
  EXPECT_NE(auth::proof(s, cookie + 1, nonce), p);
  // Flips bit 8 of the nonce, showing that bits beyond the lowest byte count too.
  EXPECT_NE(auth::proof(s, cookie, nonce ^ 0x100), p);
  EXPECT_NE(auth::proof(s, nonce, cookie), p) << "cookie and nonce are not interchangeable";
}
