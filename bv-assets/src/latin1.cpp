/*
 * Converts between Latin-1 bytes and UTF-8 text. Widening accepts every byte, since each one is
 * the code point of the same number, and the string_view overload only recasts its input for the
 * span one. Narrowing gives nullopt as soon as one character does not fit in a byte.
 */
#include "bv_assets/latin1.hpp"

namespace bv_assets {

std::string latin1(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::string latin1(std::string_view bytes) {
  return latin1(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size()));
}

std::optional<std::string> to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(utf8[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    // Only U+0080..U+00FF fit: a two-byte sequence with lead byte 0xC2 or 0xC3.
    if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size()) {
      const auto c = static_cast<std::uint8_t>(utf8[i + 1]);
      if ((c & 0xC0) == 0x80) {
        // For 0xC3 0xA9 (é) the lead byte gives 0x03 << 6 = 0xC0 and the second adds 0x29, making
        // 0xE9.
        out.push_back(static_cast<char>(((b & 0x03) << 6) | (c & 0x3F)));
        ++i;
        continue;
      }
    }
    return std::nullopt;
  }
  return out;
}

}  // namespace bv_assets
