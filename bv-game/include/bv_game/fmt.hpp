// The program-wide number and name text functions.
//
// Numbers travel as text in definitions, preferences, player records and messages; these
// functions read and print them the one way every part of the program agrees on. All are pure,
// locale-free and safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bv_game::fmt {

// The decimal number at the start of `text` (C-style prefix parse); 0.0 when none starts it.
// Only ASCII white space (bytes 9 to 13 and 32) is skipped; there is no hexadecimal form and no
// spelling of infinity or not-a-number. Out-of-range magnitudes give infinity or zero.
double atof(std::string_view text);

// The whole number at the start of `text`, read the way C's atoi does: white space (bytes 9 to
// 13 and 32) skipped, one optional sign, decimal digits accumulated with 32-bit wrap-around.
// No digits gives 0.
int32_t atoi(std::string_view text);

// printf "%g" with `precision` significant digits (0 counts as 1), three-digit exponents
// ("1e+006") and the legacy spellings of the special values ("1.#INF", "-1.#IND", "1.#QNAN").
std::string format_g_prec(unsigned precision, double value);

// format_g_prec with precision 6.
std::string format_g(double value);

// The value rounded to the nearest 32-bit float, then printed by format_g.
std::string f32_str(double value);

// Three-way comparison by Unicode scalar value with only 'A' to 'Z' folded to lower case:
// -1, 0 or 1.
int32_t stricmp(std::string_view a, std::string_view b);

// Any text turned into a player name of at most 16 characters: separators (' ', '_')
// collapsed and trimmed, control characters and ' , . ` dropped.
std::string str_to_player_name(std::string_view text);

}  // namespace bv_game::fmt
