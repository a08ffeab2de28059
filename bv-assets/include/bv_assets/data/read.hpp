// The legacy readers of definition values at run time.
//
// Definitions keep their numbers as text; the code that uses a value parses the text itself,
// the way the original scripts did. These readers never fail: a text that holds no number
// reads as 0. Callers apply their own default only when a key is missing altogether.
#pragma once

#include <cstdint>
#include <string_view>

namespace bv_assets::data::read {

// White space as the C library's isspace sees it in the "C" locale: bytes 9 to 13 and 32.
constexpr bool is_space(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The longest numeric prefix after leading white space: an optional sign, digits with an
// optional point (at least one digit in all), an optional exponent with at least one digit.
// The rest of the text is ignored; no prefix gives 0. Too large gives an infinity of the
// prefix's sign, too small a zero. "inf", "nan" and hexadecimal forms give 0.
double number(std::string_view text) noexcept;

// number() rounded to the nearest single-precision value.
float number_f32(std::string_view text) noexcept;

// A whole number: leading white space skipped, one optional "+" or "-", then decimal digits
// up to the first other byte, accumulated as value * 10 + digit in unsigned 32-bit arithmetic
// (wrapping) with the sign applied at the end. No digits gives 0. Never overflows:
// "4294967297" reads as 1.
std::int32_t whole(std::string_view text) noexcept;

// A switch: on when the text, trimmed of white space, is "true" in any letter case, or when
// number_f32 of the text is not 0.
bool flag(std::string_view text) noexcept;

}  // namespace bv_assets::data::read
