// Bit streams under every compact network payload.
//
// Bit b of a stream lives in byte b / 8 at position b % 8 from the least significant bit; a
// value of n bits is written least significant bit first, with no alignment between fields.
// Varints: 7-bit groups, low group first, each written as 8 stream bits with 0x80 set when
// another group follows (at most 10 groups for 64 bits).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "bv_net/error.hpp"

namespace bv_net::bits {

// Number of 7-bit groups in the varint form of value (1 for 0).
constexpr std::uint32_t varint_groups(std::uint64_t value) noexcept {
  std::uint32_t groups = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++groups;
  }
  return groups;
}

class BitWriter {
 public:
  BitWriter() = default;
  static BitWriter with_capacity(std::size_t bytes);

  // Appends the low n bits of value (n <= 64); higher bits are ignored. In line: snapshots
  // write many short fields. Bits gather in a 64-bit word that is stored whole when it fills.
  [[gnu::always_inline]] void write_bits(std::uint64_t value, std::uint32_t n) {
    const std::uint64_t v = value & (n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1);
    acc_ |= v << pending_;
    pending_ += n;
    if (pending_ >= 64) spill(v, n);
  }
  void write_bool(bool bit) { write_bits(bit ? 1 : 0, 1); }
  // The low n bits of the two's-complement value.
  void write_signed(std::int64_t value, std::uint32_t n) {
    write_bits(static_cast<std::uint64_t>(value), n);
  }
  void write_varint(std::uint64_t value);
  // Each byte as 8 bits, no length in front.
  void write_bytes(std::span<const std::uint8_t> bytes);

  // Appends every bit `other` holds, in order, as if written here.
  void append(const BitWriter& other);
  // Drops every bit after the first `bits` (at most bit_len()), keeping the room: a record
  // written and then found too long is taken back.
  void truncate(std::uint64_t bits);
  // Forgets what was written, keeping the room.
  void clear() {
    len_ = 0;
    acc_ = 0;
    pending_ = 0;
  }

  // Bits written so far (whole words stored plus pending bits).
  std::uint64_t bit_len() const { return len_ * 8u + pending_; }

  // Pads with zero bits to the next byte boundary and gives up the bytes.
  std::vector<std::uint8_t> finish();

 private:
  // The word is full (pending_ counts past 64 after writing the n bits of v): stores it and
  // keeps the bits of v that did not fit, none when v filled the whole word.
  void spill(std::uint64_t v, std::uint32_t n);
  // Stores a full word, least significant byte first, growing the room when it is short.
  void store_word(std::uint64_t word) {
    if (buf_.size() - len_ < 8) grow();
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(buf_.data() + len_, &word, 8);
    len_ += 8;
  }
  void grow();

  // buf_[0, len_) holds the stored words; the rest is room.
  std::vector<std::uint8_t> buf_;
  std::size_t len_ = 0;
  std::uint64_t acc_ = 0;      // the pending bits, low first
  std::uint32_t pending_ = 0;  // 0..63 between calls
};

// Reads a borrowed byte slice; the slice must outlive the reader. On failure the cursor is
// unspecified and the reader should be abandoned.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

  [[nodiscard]] error::Decoded<std::uint64_t> read_bits(std::uint32_t n);
  [[nodiscard]] error::Decoded<bool> read_bool();
  [[nodiscard]] error::Decoded<std::int64_t> read_signed(std::uint32_t n);
  [[nodiscard]] error::Decoded<std::uint64_t> read_varint();
  [[nodiscard]] error::Decoded<std::vector<std::uint8_t>> read_bytes(std::size_t n);

  std::uint64_t bits_left() const { return data_.size() * 8u - cursor_; }
  std::uint64_t cursor() const { return cursor_; }

 private:
  std::uint64_t take(std::uint32_t n);  // caller has checked n <= 64 and bits_left()

  std::span<const std::uint8_t> data_;
  std::uint64_t cursor_ = 0;
};

}  // namespace bv_net::bits
