#include "bv_net/bits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using bv_net::bits::BitReader;
using bv_net::bits::BitWriter;
using bv_net::error::DecodeError;
using Bytes = std::vector<std::uint8_t>;

TEST(BitStream, PacksLeastSignificantBitFirstAcrossBytes) {
  BitWriter w;
  w.write_bits(0b101, 3);
  w.write_bits(0xFF, 8);
  EXPECT_EQ(w.bit_len(), 11u);
  EXPECT_EQ(w.finish(), (Bytes{0xFD, 0x07})) << "bit order is the wire format peers rely on";
}

TEST(BitStream, FinishAddsNothingWhenAligned) {
  EXPECT_TRUE(BitWriter{}.finish().empty());
  BitWriter w;
  w.write_bits(0xAB, 8);
  EXPECT_EQ(w.finish(), Bytes{0xAB});
}

TEST(BitStream, IgnoresBitsAboveCountAndSplitsWideWrites) {
  BitWriter a;
  a.write_bits(0xFFFF'FFFF'FFFF'FFF0ull, 4);  // only the low 4 bits (0) count
  a.write_bool(true);
  a.write_bits(0x0123'4567'89AB'CDEFull, 64);
  a.write_bits(0x1F'FFFF'FFFFull, 37);
  auto bytes = a.finish();
  BitReader r(bytes);
  EXPECT_EQ(r.read_bits(4).value(), 0u);
  EXPECT_TRUE(r.read_bool().value());
  EXPECT_EQ(r.read_bits(64).value(), 0x0123'4567'89AB'CDEFull);
  EXPECT_EQ(r.read_bits(37).value(), 0x1F'FFFF'FFFFull);
  EXPECT_LT(r.bits_left(), 8u);
}

TEST(BitStream, AppendedWriterGivesTheBitsWrittenDirectly) {
  // Both writers at every alignment: the bytes equal one writer that wrote everything itself.
  for (std::uint32_t lead = 0; lead < 9; ++lead) {
    for (std::uint32_t tail = 0; tail < 41; tail += 5) {
      BitWriter direct;
      BitWriter head;
      BitWriter piece;
      direct.write_bits(0x155, lead);
      head.write_bits(0x155, lead);
      piece.write_bits(0x7F, 3);  // cleared: must not show
      piece.clear();
      for (std::uint32_t i = 0; i < tail; ++i) {
        const std::uint64_t v = 0x9E3779B97F4A7C15ull >> (i % 29);
        const std::uint32_t n = 1 + i % 13;
        direct.write_bits(v, n);
        piece.write_bits(v, n);
      }
      head.append(piece);
      EXPECT_EQ(head.bit_len(), direct.bit_len()) << lead << " " << tail;
      EXPECT_EQ(head.finish(), direct.finish()) << lead << " " << tail;
    }
  }
}

TEST(BitStream, VarintGoldenBytes) {
  struct Case {
    std::uint64_t value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {300, {0xAC, 0x02}},
      {std::numeric_limits<std::uint64_t>::max(),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& c : cases) {
    BitWriter w;
    w.write_varint(c.value);
    EXPECT_EQ(w.finish(), c.bytes) << c.value;
    BitReader r(c.bytes);
    EXPECT_EQ(r.read_varint().value(), c.value);
    EXPECT_EQ(r.bits_left(), 0u);
  }
}

TEST(BitStream, VarintRejectsOverflowTooLongAndCut) {
  struct Case {
    const char* name;
    Bytes bytes;
    DecodeError error;
  };
  const Bytes nine_more(9, 0xFF);
  auto with_tenth = [&](std::uint8_t tenth) {
    Bytes b = nine_more;
    b.push_back(tenth);
    b.push_back(0x00);
    return b;
  };
  const Case cases[] = {
      {"10th group 0x02", with_tenth(0x02), DecodeError::invalid("varint overflow")},
      {"10th group 0x81", with_tenth(0x81), DecodeError::invalid("varint too long")},
      {"cut before the final group", {0x80, 0x80}, DecodeError::end()},
      {"nothing at all", {}, DecodeError::end()},
  };
  for (const auto& c : cases) {
    BitReader r(c.bytes);
    auto v = r.read_varint();
    ASSERT_FALSE(v.has_value()) << c.name;
    EXPECT_EQ(v.error(), c.error) << c.name << ": " << v.error().message();
  }
}

TEST(BitStream, VarintStraddlesByteBoundaries) {
  const std::uint64_t values[] = {0, 1, 127, 128, 16383, 16384, 1ull << 40,
                                  std::numeric_limits<std::uint64_t>::max()};
  BitWriter w;
  w.write_bool(true);
  for (auto v : values) w.write_varint(v);
  auto bytes = w.finish();
  BitReader r(bytes);
  EXPECT_TRUE(r.read_bool().value());
  for (auto v : values) EXPECT_EQ(r.read_varint().value(), v);
}

TEST(BitStream, SignedReadsSignExtend) {
  const Bytes ff{0xFF}, seven_f{0x7F};
  EXPECT_EQ(BitReader(ff).read_signed(8).value(), -1);
  EXPECT_EQ(BitReader(seven_f).read_signed(8).value(), 127);
  EXPECT_EQ(BitReader(ff).read_signed(0).value(), 0);
  BitWriter w;
  w.write_signed(-5, 5);
  w.write_signed(std::numeric_limits<std::int64_t>::min(), 64);
  w.write_signed(-1, 64);
  auto bytes = w.finish();
  BitReader r(bytes);
  EXPECT_EQ(r.read_signed(5).value(), -5);
  EXPECT_EQ(r.read_signed(64).value(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(r.read_signed(64).value(), -1);
}

TEST(BitStream, ReadErrors) {
  const Bytes nine(9, 0);
  BitReader r(nine);
  EXPECT_EQ(r.read_bits(65).error(), DecodeError::invalid("bit count > 64"));
  EXPECT_EQ(r.read_bits(0).value(), 0u);
  EXPECT_EQ(r.read_bits(64).value(), 0u);
  EXPECT_EQ(r.read_bits(9).error(), DecodeError::end());
  EXPECT_EQ(BitReader(Bytes{}).read_bool().error(), DecodeError::end());
}

TEST(BitStream, ReadBytesAlignedUnalignedAndEmpty) {
  BitWriter w;
  w.write_bytes(Bytes{1, 2, 3});
  w.write_bool(true);
  w.write_bytes(Bytes{0xAA, 0x55});
  auto bytes = w.finish();
  EXPECT_EQ(bytes.size(), 6u);
  BitReader r(bytes);
  EXPECT_EQ(r.read_bytes(3).value(), (Bytes{1, 2, 3}));
  EXPECT_TRUE(r.read_bool().value());
  EXPECT_EQ(r.read_bytes(2).value(), (Bytes{0xAA, 0x55}));
  EXPECT_EQ(r.read_bytes(1).error(), DecodeError::end()) << "7 padding bits are not a byte";
  EXPECT_TRUE(r.read_bytes(0).value().empty());
  EXPECT_EQ(r.read_bits(7).value(), 0u);
  EXPECT_TRUE(r.read_bytes(0).value().empty()) << "also at the very end";
}

TEST(DecodeErrorText, SaysWhatWentWrong) {
  EXPECT_EQ(DecodeError::end(8).message(), "end of data (needed 8 bytes)");
  EXPECT_EQ(DecodeError::unknown_kind(12).message(), "unknown kind 12");
  EXPECT_EQ(DecodeError::invalid("trailing bytes").message(), "trailing bytes");
  EXPECT_NE(DecodeError::end(2), DecodeError::end(4));
}
