// Byte-level text helpers shared by every component: ASCII case folding and comparison, white
// space trimming, quoting a value for a message, and ISO 8859-1 conversion at the edges (the
// legacy files store names and texts one byte per character, the program keeps UTF-8).
//
// Case folding touches only 'A' to 'Z'; every other byte (UTF-8 sequences included) compares
// as itself. Nothing here depends on the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bv_base::text {

// White space as the C library's isspace sees it in the "C" locale: bytes 9 to 13 and 32.
constexpr bool is_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 'A' to 'Z' lower-cased; every other byte unchanged.
constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with 'A' to 'Z' lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// True when the two texts have the same length and differ at most in the case of 'A' to 'Z'.
bool iequals(std::string_view a, std::string_view b) noexcept;

// True when `text` begins with `prefix`, 'A' to 'Z' compared without case.
bool istarts_with(std::string_view text, std::string_view prefix) noexcept;

// `text` without leading and trailing white space (is_space).
std::string_view trim(std::string_view text) noexcept;

// The text in double quotes for an error message: quote and backslash escaped, "\n", "\r",
// "\t" and "\0" spelt out, other C0 and C1 control characters and DEL as "\u{1b}". A damaged
// value thus cannot break the line it is reported on. Other bytes pass unchanged.
std::string quoted(std::string_view text);

// ISO 8859-1 bytes as UTF-8: each byte becomes the character of the same code point, so the
// result has exactly one character per input byte. Never fails.
std::string latin1(std::span<const std::uint8_t> bytes);
std::string latin1(std::string_view bytes);

// The reverse: one byte per character. Nothing when the text holds a character above U+00FF or
// is not valid UTF-8.
std::optional<std::string> to_latin1(std::string_view utf8);

}  // namespace bv_base::text
