/*
 * Reads fixed byte arrays through a Cursor and checks values, position and bounds. A read yields
 * an optional that is empty when too few bytes are left, and the position moves only on success.
 * The expectations therefore build on the reads before them and have to stay in this order.
 */
#include "bv_base/bytes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using bv_base::bytes::Cursor;

TEST(BytesCursor, ReadsLittleEndianValues) {
  const std::array<std::uint8_t, 23> data = {0x01,                                            // u8
                                             0x34, 0x12,                                      // u16
                                             0x78, 0x56, 0x34, 0x12,                          // u32
                                             0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,  // u64
                                             0xFE, 0xFF,                                      // i16
                                             0x00, 0x00, 0xC0, 0x3F,                          // f32
                                             0xAA, 0xBB};
  Cursor c(data);
  EXPECT_EQ(c.u8(), 0x01);
  EXPECT_EQ(c.u16(), 0x1234);
  EXPECT_EQ(c.u32(), 0x12345678u);
  EXPECT_EQ(c.u64(), 0x0123456789ABCDEFull);
  EXPECT_EQ(c.i16(), -2);
  // The four bytes make 0x3FC00000, which is exactly 1.5, so no tolerance is needed.
  EXPECT_EQ(c.f32(), 1.5f);
  // 1 + 2 + 4 + 8 + 2 + 4 = 21 bytes are read, which leaves the last two of 23.
  EXPECT_EQ(c.position(), 21u);
  EXPECT_EQ(c.remaining(), 2u);
  EXPECT_EQ(c.rest().size(), 2u);
}

TEST(BytesCursor, AShortReadFailsAndKeepsThePosition) {
  const std::array<std::uint8_t, 3> data = {1, 2, 3};
  Cursor c(data);
  ASSERT_TRUE(c.skip(1));
  // Two bytes are left after the skip, fewer than any of the five requests here asks for.
  EXPECT_EQ(c.u32(), std::nullopt);
  EXPECT_EQ(c.u64(), std::nullopt);
  EXPECT_EQ(c.f32(), std::nullopt);
  EXPECT_EQ(c.take(3), std::nullopt);
  EXPECT_FALSE(c.skip(3));
  EXPECT_EQ(c.position(), 1u);
  // At capacity: exactly the bytes left, then nothing.
  const auto two = c.take(2);
  ASSERT_TRUE(two);
  EXPECT_EQ((*two)[0], 2);
  EXPECT_EQ(c.u8(), std::nullopt);
  EXPECT_TRUE(c.skip(0));
  EXPECT_EQ(c.remaining(), 0u);
  // A count as large as size_t allows cannot wrap the bound check.
  EXPECT_EQ(c.take(SIZE_MAX), std::nullopt);
  EXPECT_EQ(Cursor().u8(), std::nullopt);
}

}  // namespace
