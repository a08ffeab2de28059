// Bit streams under every compact network payload.
//
// Bit b of a stream lives in byte b / 8 at position b % 8 from the least significant bit; a
// value of n bits is written least significant bit first, with no alignment between fields.
// Varints: 7-bit groups, low group first, each written as 8 stream bits with 0x80 set when
// another group follows (at most 10 groups for 64 bits).
#pragma once

#include <cstddef>
#include <cstdint>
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
  // write many short fields.
  void write_bits(std::uint64_t value, std::uint32_t n) {
    if (n > 32) {
      write_wide(value, n);
      return;
    }
    acc_ |= (value & ((std::uint64_t{1} << n) - 1)) << pending_;
    pending_ += n;
    while (pending_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      pending_ -= 8;
    }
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
  // Forgets what was written, keeping the room.
  void clear() {
    bytes_.clear();
    acc_ = 0;
    pending_ = 0;
  }

  // Bits written so far (whole bytes plus pending bits).
  std::uint64_t bit_len() const { return bytes_.size() * 8u + pending_; }

  // Pads with zero bits to the next byte boundary and gives up the bytes.
  std::vector<std::uint8_t> finish();

 private:
  // write_bits of more than 32 bits, in two pieces.
  void write_wide(std::uint64_t value, std::uint32_t n);

  std::vector<std::uint8_t> bytes_;
  std::uint64_t acc_ = 0;
  std::uint32_t pending_ = 0;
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
