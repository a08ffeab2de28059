/*
 * Helpers for ASCII case, trimming, printable quoting and conversion between ISO 8859-1 and UTF-8.
 * They walk bytes rather than characters. The two conversions mirror each other, but only the one
 * from UTF-8 can fail, since ISO 8859-1 ends at U+00FF.
 */
#include "bv_base/text.hpp"

#include <fmt/format.h>

namespace bv_base::text {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool istarts_with(std::string_view text, std::string_view prefix) noexcept {
  // The size test comes first so that substr yields a piece as long as the prefix; an empty prefix
  // matches every text.
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    switch (b) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", b);
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 control characters U+0080..U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      // The second byte of the pair is already written; without this step it would be copied again
      // as a stray byte.
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  out += '"';
  return out;
}

std::string latin1(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // Two bytes are enough up to U+00FF: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::string latin1(std::string_view bytes) {
  return latin1(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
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
        // The lead byte's low two bits are the top two of the result: 0xC3 0xA9 gives 0xC0 | 0x29
        // = 0xE9.
        out.push_back(static_cast<char>(((b & 0x03) << 6) | (c & 0x3F)));
        ++i;
        continue;
      }
    }
    // Reached for characters above U+00FF, stray continuation bytes and cut sequences; nothing
    // converted so far is returned.
    return std::nullopt;
  }
  return out;
}

}  // namespace bv_base::text
