#include "bv_base/hash.hpp"

#include <gtest/gtest.h>

namespace {

using namespace bv_base::hash;

TEST(Hash, Lowbias32KnownValues) {
  // Worked out apart from this code; noise textures and shot jitter depend on them.
  static_assert(lowbias32(0u) == 0u);
  EXPECT_EQ(lowbias32(1u), 0x688990C0u);
  EXPECT_EQ(unit(0u), 0.0f);
  EXPECT_EQ(unit(0xFFFFFFFFu), 16777215.0f / 16777216.0f);
  EXPECT_EQ(unit(0x00000100u), 1.0f / 16777216.0f);
}

TEST(Hash, Fnv1aKnownValues) {
  // The published FNV-1a test vectors: mod, mission and data fingerprints travel between
  // programs, so the values must never drift.
  static_assert(fnv1a64("") == kFnv64Offset);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(fnv1a64("bar", fnv1a64("foo")), fnv1a64("foobar")) << "a running hash continues";
  EXPECT_EQ(fnv1a32_byte(kFnv32Offset, 'a'), 0xe40c292cu);
}

}  // namespace
