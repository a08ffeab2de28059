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

}  // namespace
