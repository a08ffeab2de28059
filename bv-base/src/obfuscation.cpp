/*
 * Scrambles text into hexadecimal with a key and turns it back, and reorders characters taken from
 * both ends of a text. Scrambling and decoding start the same generator from the key bytes, and
 * both feed it the scrambled byte after each step, so the two sides stay in step. The key travels
 * inside the scrambled text, which is how decoding tells a wrong key or an edit. Characters are
 * worked on as single bytes, so one above U+00FF comes back as its low 8 bits.
 */
#include "bv_base/obfuscation.hpp"

#include "bv_base/legacy.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"

#include <algorithm>
#include <vector>

namespace bv_base::obfuscation {

namespace {

// Each character cut to its low 8 bits.
std::vector<uint8_t> to_bytes(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size());
  // U+00E9 gives 0xE9 and U+20AC gives 0xAC.
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(static_cast<uint8_t>(utf8::next_char(text, pos)));
  return out;
}

// Keystream state: the SHR3, CONG and two MWC components of a KISS generator, with every
// scrambled byte fed back in so that an edit changes everything after it.
struct Keystream {
  uint32_t shr3 = schedule::start_shr3;
  uint32_t mwc_w = schedule::start_mwc_w;
  uint32_t cong = schedule::start_cong;
  uint32_t mwc_z = schedule::start_mwc_z;

  explicit Keystream(const std::vector<uint8_t>& key) {
    for (uint8_t byte : key) {
      // The byte is sign-extended, so 0xFF adds 0xFFFFFFFF, that is -1 modulo 2^32. Widening it
      // unsigned would change the keystream for key bytes from 0x80 on.
      const auto b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
      const uint32_t mul = b + static_cast<uint32_t>(schedule::key_offset_mul);
      shr3 *= mul;
      cong += mul;
      // Uses shr3 and cong as just updated for this byte, so the order of these steps is part of
      // the format.
      mwc_z += shr3 * cong;
      mwc_w += (shr3 >> schedule::key_shift) ^ (b + static_cast<uint32_t>(schedule::key_offset_mix));
    }
  }

  // Steps all four components and gives the low 8 bits of their mix. Each call must be followed by
  // feed() with the scrambled byte before the next one.
  uint8_t next() {
    shr3 ^= shr3 << 17;
    shr3 ^= shr3 >> 13;
    shr3 ^= shr3 << 5;
    mwc_z = 36969u * (mwc_z & 65535u) + (mwc_z >> 16);
    mwc_w = 18000u * (mwc_w & 65535u) + (mwc_w >> 16);
    cong = 69069u * cong + 1234567u;
    return static_cast<uint8_t>(shr3 + (mwc_w ^ cong));
  }

  void feed(uint8_t scrambled) {
    const uint32_t s = scrambled;
    shr3 += s << schedule::feed_shr3;
    cong -= s << schedule::feed_cong;
    mwc_w -= s << schedule::feed_mwc_w;
    mwc_z += s << schedule::feed_mwc_z;
  }
};

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// White space of ISO 8859-1 text, as a Unicode-aware trim sees it.
bool is_latin1_space(uint8_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0;
}

// Reads scrambled bytes two characters at a time. A pair that does not start with hexadecimal
// digits (after white space) reads as 0; the key check then fails.
class PairReader {
 public:
  explicit PairReader(std::vector<uint8_t> chars) : chars_(std::move(chars)) {}

  // Takes up to two characters and moves on by two whatever they hold: "4F" is 4 * 16 + 15 = 79, "
  // 7" and "7G" are both 7, and a single last character counts as one digit. Empty only at the
  // end.
  std::optional<uint8_t> next() {
    if (pos_ >= chars_.size()) return std::nullopt;
    const std::size_t end = std::min(pos_ + 2, chars_.size());
    std::size_t i = pos_;
    while (i < end && is_latin1_space(chars_[i])) ++i;
    unsigned value = 0;
    while (i < end && hex_value(chars_[i]) >= 0) value = value * 16 + static_cast<unsigned>(hex_value(chars_[i++]));
    pos_ += 2;
    return static_cast<uint8_t>(value);
  }

 private:
  std::vector<uint8_t> chars_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string strfrip(std::string_view key, std::string_view text) {
  const std::vector<uint8_t> key_bytes = to_bytes(key);
  std::vector<uint8_t> stream = to_bytes(text);
  // The 0 marks the end of the text for the decoder; the key and a second 0 behind it are the
  // check.
  stream.push_back(0);
  stream.insert(stream.end(), key_bytes.begin(), key_bytes.end());
  stream.push_back(0);

  Keystream ks(key_bytes);
  std::string out;
  out.reserve(stream.size() * 2);
  for (uint8_t p : stream) {
    const auto s = static_cast<uint8_t>(p ^ ks.next());
    out.push_back(kHex[s >> 4]);
    out.push_back(kHex[s & 15]);
    ks.feed(s);
  }
  return out;
}

std::optional<std::string> strfrap_decode(std::string_view key, std::string_view scrambled) {
  const std::vector<uint8_t> key_bytes = to_bytes(key);
  Keystream ks(key_bytes);
  PairReader reader(to_bytes(scrambled));
  auto next_plain = [&]() -> std::optional<uint8_t> {
    const auto s = reader.next();
    if (!s) return std::nullopt;
    const auto p = static_cast<uint8_t>(*s ^ ks.next());
    // Feeds the scrambled byte, as strfrip does; feeding the plain one would put the generators
    // out of step from the next byte on.
    ks.feed(*s);
    return p;
  };

  std::vector<uint8_t> text;
  for (;;) {
    const auto p = next_plain();
    // Running out of input before the 0 is a failure, not an end of text.
    if (!p) return std::nullopt;
    if (*p == 0) break;
    text.push_back(*p);
  }
  for (uint8_t k : key_bytes) {
    const auto p = next_plain();
    if (!p || *p != k) return std::nullopt;
  }
  const auto end = next_plain();
  // Characters after this closing 0 are not looked at.
  if (!end || *end != 0) return std::nullopt;
  return text::latin1(std::span<const uint8_t>(text));
}

std::string strswiz(std::string_view text, std::string_view count) {
  const std::vector<uint8_t> bytes = to_bytes(text);
  const int32_t n = legacy::atoi(count);
  // The sign is tested before the cast, since a negative count would become a huge size.
  const std::size_t m = n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), bytes.size());
  std::vector<uint8_t> out;
  out.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    // Even steps take from the back, odd ones from the front: "abcdef" with count 4 gives "faeb".
    out.push_back(i % 2 == 0 ? bytes[bytes.size() - 1 - i / 2] : bytes[(i - 1) / 2]);
  }
  return text::latin1(std::span<const uint8_t>(out));
}

}  // namespace bv_base::obfuscation
