/*
 * Turns a byte string into one quoted line of text: quotes, backslashes and control characters
 * become escapes, and other bytes, malformed UTF-8 included, are copied unchanged.
 */
#include "debug_text.hpp"

#include <fmt/format.h>

namespace bv_assets::detail {

std::string debug_quoted(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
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
    } else if (b == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      // C1 control characters U+0080..U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(utf8[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  out += '"';
  return out;
}

}  // namespace bv_assets::detail
