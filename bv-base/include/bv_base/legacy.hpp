// The legacy number readers and the program-wide text functions.
//
// Numbers travel as text in definitions, preferences, player records and messages; the code
// that uses a value parses the text itself, the way the original scripts did. These readers
// never fail: a text that holds no number reads as 0, and callers apply their own default only
// when a key is missing altogether. All functions are pure, locale-free and safe to call from
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bv_base::legacy {

// The longest numeric prefix after leading white space (bytes 9 to 13 and 32): an optional
// sign, digits with an optional point (at least one digit in all), an optional exponent with
// at least one digit. The rest of the text is ignored; no prefix gives 0. Too large gives an
// infinity of the prefix's sign, too small a zero. "inf", "nan" and hexadecimal forms give 0.
double atof(std::string_view text) noexcept;

// atof rounded to the nearest single-precision value.
float atof_f32(std::string_view text) noexcept;

// The old script engine read numbers through buffers of this many bytes: a longer text reads as 0.
inline constexpr std::size_t kScriptNumberText = 255;

// A number text as a script reads it: atof_f32, or 0 for a text longer than kScriptNumberText.
float script_atof(std::string_view text) noexcept;

// A whole number the way C's atoi reads it: leading white space skipped, one optional "+" or
// "-", then decimal digits up to the first other byte, accumulated as value * 10 + digit in
// unsigned 32-bit arithmetic (wrapping) with the sign applied at the end. No digits gives 0.
// Never overflows: "4294967297" reads as 1.
std::int32_t atoi(std::string_view text) noexcept;

// A switch: on when the text, trimmed of white space, is "true" in any letter case, or when
// atof_f32 of the text is not 0.
bool flag(std::string_view text) noexcept;

// printf "%g" with `precision` significant digits (0 counts as 1), three-digit exponents
// ("1e+006") and the legacy spellings of the special values ("1.#INF", "-1.#IND", "1.#QNAN").
std::string format_g_prec(unsigned precision, double value);

// format_g_prec with precision 6.
std::string format_g(double value);

// The value rounded to the nearest 32-bit float, then printed by format_g.
std::string f32_str(double value);

// Three-way comparison by Unicode scalar value with only 'A' to 'Z' folded to lower case:
// -1, 0 or 1.
std::int32_t stricmp(std::string_view a, std::string_view b);

// Any text turned into a player name of at most 16 characters: separators (' ', '_')
// collapsed and trimmed, control characters and ' , . ` dropped.
std::string str_to_player_name(std::string_view text);

}  // namespace bv_base::legacy
