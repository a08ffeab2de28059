/*
 * Tests the bit-level writer and reader that define the wire format. Fixed byte sequences pin the
 * format itself, round trips check that the reader undoes the writer, and malformed input must
 * give a particular DecodeError. The largest test runs random operations on BitWriter and on
 * BitByBit, a slow and simple model of the same stream, and compares lengths after each step and
 * bytes at the end.
 */
#include "bv_net/bits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using bv_net::bits::BitReader;
using bv_net::bits::BitWriter;
using bv_net::error::DecodeError;
using Bytes = std::vector<std::uint8_t>;

TEST(BitStream, PacksLeastSignificantBitFirstAcrossBytes) {
  BitWriter w;
  // The first field fills bits 0 to 2 and the second starts at bit 3. Five of its ones complete
  // the first byte, 11111101 or 0xFD, and the other three open the next as 0x07.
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
  // Starts at bit 5, so the 64-bit value cannot lie within one aligned 64-bit word and has to be
  // split.
  a.write_bits(0x0123'4567'89AB'CDEFull, 64);
  a.write_bits(0x1F'FFFF'FFFFull, 37);
  auto bytes = a.finish();
  BitReader r(bytes);
  EXPECT_EQ(r.read_bits(4).value(), 0u);
  EXPECT_TRUE(r.read_bool().value());
  EXPECT_EQ(r.read_bits(64).value(), 0x0123'4567'89AB'CDEFull);
  EXPECT_EQ(r.read_bits(37).value(), 0x1F'FFFF'FFFFull);
  // 4 + 1 + 64 + 37 = 106 bits take 14 bytes, which leaves 6 bits of padding.
  EXPECT_LT(r.bits_left(), 8u);
}

TEST(BitStream, AppendedWriterGivesTheBitsWrittenDirectly) {
  // Both writers at every alignment: the bytes equal one writer that wrote everything itself.
  for (std::uint32_t lead = 0; lead < 9; ++lead) {
    // Tails of 0 to 40 fields cover an empty piece and, at 274 bits, one spanning several 64-bit
    // words.
    for (std::uint32_t tail = 0; tail < 41; tail += 5) {
      BitWriter direct;
      BitWriter head;
      BitWriter piece;
      // 0x155 has alternating bits, so a shift by one position would show.
      direct.write_bits(0x155, lead);
      head.write_bits(0x155, lead);
      piece.write_bits(0x7F, 3);  // cleared: must not show
      piece.clear();
      for (std::uint32_t i = 0; i < tail; ++i) {
        // The shifted value usually has bits above the width n, which both writers must ignore.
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

// The stream as the format defines it, one bit at a time: what the word-at-a-time writer
// must produce byte for byte.
class BitByBit {
 public:
  void write_bits(std::uint64_t value, std::uint32_t n) {
    // `n` must not exceed 64, as a larger shift of the value would be undefined.
    for (std::uint32_t i = 0; i < n; ++i) bits_.push_back(((value >> i) & 1) != 0);
  }
  void write_bytes(const Bytes& bytes) {
    for (const auto b : bytes) write_bits(b, 8);
  }
  void write_varint(std::uint64_t value) {
    // Seven bits per group, lowest first, with 0x80 marking that more follow. For 300 the low bits
    // 0x2C become 0xAC, and 300 >> 7 = 2 ends it as 0x02.
    while (value >= 0x80) {
      write_bits((value & 0x7F) | 0x80, 8);
      value >>= 7;
    }
    write_bits(value, 8);
  }
  void append(const BitByBit& other) { bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end()); }
  // resize would also grow the stream with zeros, so callers pass at most the current length.
  void truncate(std::uint64_t bits) { bits_.resize(bits); }
  std::uint64_t bit_len() const { return bits_.size(); }
  Bytes bytes() const {
    // Rounds up to whole bytes: 11 bits need 2. Starting from zero makes the unused top bits of
    // the last byte zero.
    Bytes out((bits_.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) out[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    return out;
  }

 private:
  std::vector<bool> bits_;
};

TEST(BitStream, WordWriterAgreesWithBitByBitOverRandomFieldsAppendsAndTruncations) {
  // Widths favour the edges: empty fields, a byte, the 32/33 and 63/64 bit boundaries; random
  // mixes put every field at every offset within the stored words and across their ends.
  constexpr std::uint32_t kEdgeWidths[] = {0, 1, 7, 8, 9, 31, 32, 33, 56, 63, 64};
  // A fixed seed repeats the same streams on every run, so a failure can be reproduced by its
  // stream and field number.
  std::mt19937_64 rng(0x5EED'B175);
  const auto width = [&] {
    // Half the widths come from the edge list and the rest evenly from 0 to 64.
    return rng() % 2 == 0 ? kEdgeWidths[rng() % std::size(kEdgeWidths)] : static_cast<std::uint32_t>(rng() % 65);
  };
  const auto random_bytes = [&] {
    Bytes b(rng() % 20);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
  };
  // One random field written to both, so a piece can be built on its own and appended.
  const auto write_field = [&](BitWriter& w, BitByBit& ref) {
    switch (rng() % 4) {
      case 0:
      case 1: {
        const std::uint64_t v = rng();  // bits above the width must not show
        const std::uint32_t n = width();
        w.write_bits(v, n);
        ref.write_bits(v, n);
        break;
      }
      case 2: {
        // The random shift spreads values over all varint lengths. Unshifted 64-bit values would
        // nearly all need 9 or 10 groups.
        const std::uint64_t v = rng() >> (rng() % 64);
        w.write_varint(v);
        ref.write_varint(v);
        break;
      }
      default: {
        const Bytes b = random_bytes();
        w.write_bytes(b);
        ref.write_bytes(b);
      }
    }
  };
  BitWriter reused;  // finish() and clear() must leave it as good as new
  for (int stream = 0; stream < 400; ++stream) {
    BitWriter fresh = stream % 3 == 0 ? BitWriter::with_capacity(rng() % 40) : BitWriter{};
    // Even streams share one writer, so anything left over from an earlier stream shows up as a
    // mismatch. Odd streams start with a new one, some with reserved capacity.
    BitWriter& w = stream % 2 == 0 ? reused : fresh;
    BitByBit ref;
    const int fields = static_cast<int>(rng() % 60);
    for (int f = 0; f < fields; ++f) {
      if (rng() % 8 == 0) {
        BitWriter piece;
        BitByBit piece_ref;
        for (int k = static_cast<int>(rng() % 12); k > 0; --k) write_field(piece, piece_ref);
        w.append(piece);
        ref.append(piece_ref);
      } else if (rng() % 50 == 0) {
        w.clear();
        ref = BitByBit{};
      } else if (rng() % 10 == 0) {
        // Back to any earlier length: inside the pending bits, at or inside a stored word.
        const std::uint64_t keep = w.bit_len() - rng() % (std::min<std::uint64_t>(w.bit_len(), 130) + 1);
        // Cuts off at most 130 bits, a little more than two 64-bit words. The + 1 in the modulus
        // keeps it from being zero when the writer is empty.
        w.truncate(keep);
        ref.truncate(keep);
      } else {
        write_field(w, ref);
      }
      // Checked after each operation, so a failure names the first one that went wrong instead of
      // a later effect.
      ASSERT_EQ(w.bit_len(), ref.bit_len()) << "stream " << stream << " field " << f;
    }
    ASSERT_EQ(w.finish(), ref.bytes()) << "stream " << stream;
  }
}

TEST(BitStream, VarintGoldenBytes) {
  struct Case {
    std::uint64_t value;
    Bytes bytes;
  };
  // The cases sit where the length changes: 127 is the last value in one group and 128 the first
  // in two. The maximum fills nine groups, 63 bits, and its last bit makes the tenth group 0x01.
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
    // The reader must stop exactly after the final group.
    EXPECT_EQ(r.bits_left(), 0u);
  }
}

TEST(BitStream, VarintRejectsOverflowTooLongAndCut) {
  struct Case {
    const char* name;
    Bytes bytes;
    DecodeError error;
  };
  // Nine groups carry 63 bits, so the tenth has room for one more. 0x02 would set bit 64, an
  // overflow, while 0x81 fits its value but asks for an eleventh group.
  const Bytes nine_more(9, 0xFF);
  auto with_tenth = [&](std::uint8_t tenth) {
    Bytes b = nine_more;
    b.push_back(tenth);
    // One more byte follows, so the error must come from the tenth group and not from running out
    // of data.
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
  // A single leading bit puts every varint off the byte boundary, so each of its groups spans two
  // bytes.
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
  // A field of no bits has no sign bit to extend and reads as 0.
  EXPECT_EQ(BitReader(ff).read_signed(0).value(), 0);
  BitWriter w;
  // In five bits -5 is 11011, or 27; the top bit is set, so reading it back gives 27 - 32 = -5.
  w.write_signed(-5, 5);
  // The 64-bit cases leave no upper bits to fill, where a sign extension by shifting could go
  // wrong.
  w.write_signed(std::numeric_limits<std::int64_t>::min(), 64);
  w.write_signed(-1, 64);
  auto bytes = w.finish();
  BitReader r(bytes);
  EXPECT_EQ(r.read_signed(5).value(), -5);
  EXPECT_EQ(r.read_signed(64).value(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(r.read_signed(64).value(), -1);
}

TEST(BitStream, ReadErrors) {
  // Nine bytes are 72 bits. After 64 are read only 8 remain, so asking for 9 must fail.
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
  // One bit moves the next two bytes off alignment. The total of 24 + 1 + 16 = 41 bits takes 6
  // bytes, with 7 bits of padding.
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
  // The failed one-byte read must not have consumed anything, as all 7 padding bits are still
  // there.
  EXPECT_EQ(r.read_bits(7).value(), 0u);
  EXPECT_TRUE(r.read_bytes(0).value().empty()) << "also at the very end";
}

TEST(DecodeErrorText, SaysWhatWentWrong) {
  EXPECT_EQ(DecodeError::end(8).message(), "end of data (needed 8 bytes)");
  EXPECT_EQ(DecodeError::unknown_kind(12).message(), "unknown kind 12");
  EXPECT_EQ(DecodeError::invalid("trailing bytes").message(), "trailing bytes");
  // Comparison includes the number of bytes needed, not just the kind of error.
  EXPECT_NE(DecodeError::end(2), DecodeError::end(4));
}
