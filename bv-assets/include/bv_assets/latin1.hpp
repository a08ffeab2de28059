// ISO 8859-1 text at the edge of the program: Brimvale's files store names and texts one byte
// per character, the program keeps UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bv_assets {

// Each byte becomes the character of the same code point, so the result has exactly one
// character per input byte (0x80..0xFF become two-byte UTF-8 sequences). Never fails.
std::string latin1(std::span<const std::uint8_t> bytes);
std::string latin1(std::string_view bytes);

// The reverse: one byte per character. Returns nothing when the text holds a character above
// U+00FF or is not valid UTF-8.
std::optional<std::string> to_latin1(std::string_view utf8);

}  // namespace bv_assets
