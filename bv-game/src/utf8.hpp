// UTF-8 walking shared by the text helpers of this library.
#pragma once

#include <cstddef>
#include <string_view>

namespace bv_game::utf8 {

// The Unicode scalar value at `pos`, advancing `pos` past it. A byte that does not start a
// well-formed sequence stands for itself (its own value) and advances by one, so walks over
// damaged text stay total. `pos` must be below text.size().
inline char32_t next_char(std::string_view text, std::size_t& pos) {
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

}  // namespace bv_game::utf8
