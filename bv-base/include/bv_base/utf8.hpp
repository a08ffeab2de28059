// UTF-8 text: walking, validating, repairing, counting and cutting by characters.
//
// Two views of damaged text exist on purpose. `next_char` (and `count`, `cut` over it) is
// total: a byte that does not start a well-formed sequence stands for itself, so legacy text
// functions that map characters to bytes keep every byte. `valid` and `lossy` follow the
// standard: strict sequences only, and each maximal broken subpart becomes one U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace bv_base::utf8 {

// The Unicode scalar value at `pos`, advancing `pos` past it. A byte that does not start a
// well-formed sequence stands for itself (its own value) and advances by one, so walks over
// damaged text stay total. `pos` must be below text.size().
inline char32_t next_char(std::string_view text, std::size_t& pos) noexcept {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (pos + k >= text.size()) return ++pos, b0;
    const auto b = static_cast<unsigned char>(text[pos + k]);
    if ((b & 0xC0) != 0x80) return ++pos, b0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (len == 0 || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return b0;
  }
  pos += len;
  return cp;
}

// The number of characters next_char finds in `text`.
std::size_t count(std::string_view text) noexcept;

// The longest prefix of `text` holding at most `max_chars` characters as next_char finds them.
std::string_view cut(std::string_view text, std::size_t max_chars) noexcept;

// The longest prefix of at most `max_bytes` bytes that does not end inside a sequence: the cut
// moves back over continuation bytes.
std::string_view prefix(std::string_view text, std::size_t max_bytes) noexcept;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool valid(std::string_view text) noexcept;

// Bytes as UTF-8 text; each maximal subpart of an ill-formed sequence becomes one U+FFFD.
std::string lossy(std::string_view bytes);
std::string lossy(std::span<const std::uint8_t> bytes);

// Appends the UTF-8 form of `cp`, which must be a Unicode scalar value.
void append(std::string& out, char32_t cp);

// Unicode's White_Space characters: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr bool is_white_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The C0 and C1 control characters and DEL: U+0000 to U+001F and U+007F to U+009F.
constexpr bool is_control(char32_t cp) noexcept { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// `text` without control characters (as next_char finds them); the others keep their bytes.
std::string without_controls(std::string_view text);

// `text` without leading and trailing Unicode white space (characters as next_char finds them).
std::string_view trim(std::string_view text) noexcept;

// Unicode's Alphabetic property or a number (general categories Nd, Nl, No), as of Unicode 15:
// what counts as part of a word when names are matched as whole words.
bool is_alphanumeric(char32_t cp) noexcept;

}  // namespace bv_base::utf8
