/*
 * Hashes a sequence of values into a 64-bit id with FNV-1a. Each value is preceded by a tag byte
 * for its type, so a number and a byte of equal value feed different input.
 */
#include "bv_gui/id.hpp"

#include "bv_base/hash.hpp"

namespace bv_gui::detail {

namespace {

enum Tag : std::uint8_t { text_tag = 1, number_tag = 2, byte_tag = 3, id_tag = 4 };

}  // namespace

void IdHasher::feed(std::uint8_t byte) noexcept {
  state_ = bv_base::hash::fnv1a64_byte(state_, byte);
}

void IdHasher::add(std::string_view text) noexcept {
  feed(text_tag);
  // The length keeps "ab", "c" apart from "a", "bc".
  add(static_cast<std::uint64_t>(text.size()));
  for (char c : text) feed(static_cast<std::uint8_t>(c));
}

void IdHasher::add(std::uint64_t value) noexcept {
  feed(number_tag);
  // Shifting out the low byte first gives the same hash on either byte order.
  for (int i = 0; i < 8; ++i) feed(static_cast<std::uint8_t>(value >> (8 * i)));
}

void IdHasher::add_byte(std::uint8_t value) noexcept {
  feed(byte_tag);
  feed(value);
}

void IdHasher::add_id(const Id& id) noexcept {
  feed(id_tag);
  add(id.value());
}

std::uint64_t IdHasher::finish() const noexcept {
  // FNV alone mixes the last bytes poorly into the high bits; a final avalanche fixes that.
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  // Zero is never returned.
  return z == 0 ? 1 : z;
}

}  // namespace bv_gui::detail
