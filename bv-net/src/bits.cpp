#include "bv_net/bits.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace bv_net::bits {

namespace {
constexpr std::uint64_t low_mask(std::uint32_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}
}  // namespace

// Whole words are stored as they fill, so the room is kept a multiple of 8 bytes.
BitWriter BitWriter::with_capacity(std::size_t bytes) {
  BitWriter w;
  w.buf_.resize((bytes + 7) / 8 * 8);
  return w;
}

void BitWriter::grow() { buf_.resize(std::max<std::size_t>(64, buf_.size() * 2)); }

namespace {
// 8 bytes as a word, the first one lowest.
std::uint64_t load_word(const std::uint8_t* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Fewer than 8 bytes as a word, the first one lowest.
std::uint64_t load_short(const std::uint8_t* p, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  return word;
}
}  // namespace

void BitWriter::spill(std::uint64_t v, std::uint32_t n) {
  const std::uint32_t before = pending_ - n;
  store_word(acc_);
  acc_ = (v >> 1) >> (63 - before);
  pending_ -= 64;
}

void BitWriter::truncate(std::uint64_t bits) {
  if (bits >= bit_len()) return;
  const auto word_start = static_cast<std::size_t>(bits / 64 * 8);
  const auto rest = static_cast<std::uint32_t>(bits % 64);
  // The kept bits of the last word are still in the room when that word was stored.
  if (word_start < len_) acc_ = load_word(buf_.data() + word_start);
  acc_ &= rest == 0 ? 0 : ~std::uint64_t{0} >> (64 - rest);
  len_ = word_start;
  pending_ = rest;
}

void BitWriter::append(const BitWriter& other) {
  write_bytes(std::span(other.buf_.data(), other.len_));
  write_bits(other.acc_, other.pending_);
}

void BitWriter::write_varint(std::uint64_t value) {
  while (value >= 0x80) {
    write_bits((value & 0x7F) | 0x80, 8);
    value >>= 7;
  }
  write_bits(value, 8);
}

void BitWriter::write_bytes(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t whole = bytes.size() / 8 * 8;
  if (whole > 0) {
    // Room for every whole word first, so that each one costs a shift and a store: a snapshot
    // appends its records this way, some fifty words.
    while (buf_.size() - len_ < whole) grow();
    for (; i < whole; i += 8) {
      const std::uint64_t v = load_word(bytes.data() + i);
      std::uint64_t word = acc_ | (v << pending_);
      acc_ = pending_ == 0 ? 0 : v >> (64 - pending_);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      std::memcpy(buf_.data() + len_, &word, 8);
      len_ += 8;
    }
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) write_bits(load_short(bytes.data() + i, rest), static_cast<std::uint32_t>(8 * rest));
}

std::vector<std::uint8_t> BitWriter::finish() {
  const std::size_t tail = (pending_ + 7) / 8;
  if (buf_.size() < len_ + tail) buf_.resize(len_ + tail);
  for (std::size_t i = 0; i < tail; ++i) buf_[len_ + i] = static_cast<std::uint8_t>(acc_ >> (8 * i));
  buf_.resize(len_ + tail);
  std::vector<std::uint8_t> out = std::move(buf_);
  buf_.clear();
  clear();
  return out;
}

std::uint64_t BitReader::take(std::uint32_t n) {
  std::uint64_t value = 0;
  std::uint32_t got = 0;
  while (got < n) {
    const std::uint32_t shift = static_cast<std::uint32_t>(cursor_ & 7);
    const std::uint32_t avail = 8 - shift;
    const std::uint32_t step = std::min(avail, n - got);
    const std::uint64_t chunk = (data_[cursor_ >> 3] >> shift) & low_mask(step);
    value |= chunk << got;
    got += step;
    cursor_ += step;
  }
  return value;
}

error::Decoded<std::uint64_t> BitReader::read_bits(std::uint32_t n) {
  if (n > 64) return tl::unexpected(error::DecodeError::invalid("bit count > 64"));
  if (n > bits_left()) return tl::unexpected(error::DecodeError::end());
  return take(n);
}

error::Decoded<bool> BitReader::read_bool() {
  if (bits_left() < 1) return tl::unexpected(error::DecodeError::end());
  return take(1) != 0;
}

error::Decoded<std::int64_t> BitReader::read_signed(std::uint32_t n) {
  auto raw = read_bits(n);
  if (!raw) return tl::unexpected(raw.error());
  if (n == 0) return 0;
  std::uint64_t v = *raw;
  if (n < 64 && (v >> (n - 1)) & 1) v |= ~low_mask(n);
  return static_cast<std::int64_t>(v);
}

error::Decoded<std::uint64_t> BitReader::read_varint() {
  std::uint64_t value = 0;
  for (std::uint32_t k = 0;; ++k) {
    if (bits_left() < 8) return tl::unexpected(error::DecodeError::end());
    const std::uint64_t g = take(8);
    if (k == 9 && (g & 0x7F) > 1) {
      return tl::unexpected(error::DecodeError::invalid("varint overflow"));
    }
    value |= (g & 0x7F) << (7 * k);
    if ((g & 0x80) == 0) return value;
    if (k + 1 > 9) return tl::unexpected(error::DecodeError::invalid("varint too long"));
  }
}

error::Decoded<std::vector<std::uint8_t>> BitReader::read_bytes(std::size_t n) {
  if (n > bits_left() / 8) return tl::unexpected(error::DecodeError::end());
  std::vector<std::uint8_t> out;
  out.reserve(n);
  if ((cursor_ & 7) == 0) {
    const auto start = data_.begin() + static_cast<std::ptrdiff_t>(cursor_ >> 3);
    out.assign(start, start + static_cast<std::ptrdiff_t>(n));
    cursor_ += 8u * n;
    return out;
  }
  // Unaligned: each byte is the top of one stored byte and the bottom of the next.
  const auto shift = static_cast<unsigned>(cursor_ & 7);
  std::size_t at = static_cast<std::size_t>(cursor_ >> 3);
  for (std::size_t i = 0; i < n; ++i, ++at) {
    // The last byte read may end inside data_[at]; data_[at + 1] exists whenever its bits are
    // needed, since n whole bytes are left.
    unsigned v = data_[at] >> shift;
    if (at + 1 < data_.size()) v |= static_cast<unsigned>(data_[at + 1]) << (8 - shift);
    out.push_back(static_cast<std::uint8_t>(v));
  }
  cursor_ += 8u * n;
  return out;
}

}  // namespace bv_net::bits
