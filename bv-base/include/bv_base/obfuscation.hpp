// The scrambled text form of player statistics, high-score keys and a few settings.
//
// This keeps values away from casual editing in a text editor; it is not a protection against
// anyone who reads this code. `strfrip` turns a text into upper-case hexadecimal under a key,
// `strfrap_decode` reverses it and checks that the same key was used, `strswiz` rearranges
// characters without a key. Texts map to bytes by the low 8 bits of each character, so
// ISO 8859-1 text passes unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bv_base::obfuscation {

// The fixed numbers of the keystream. Changing any of them makes every stored scrambled record
// unreadable, so they are chosen once, here, for both directions.
namespace schedule {
// Starting values of the four key accumulators (they seed shr3, mwc_w, cong and mwc_z).
inline constexpr uint32_t start_shr3 = 0x2545F491u;
inline constexpr uint32_t start_mwc_w = 0x9E3779B9u;
inline constexpr uint32_t start_cong = 0x6C8E9CF5u;
inline constexpr uint32_t start_mwc_z = 0x7F4A7C15u;
// Offsets added to each (signed) key byte, and the shift of the second accumulator.
inline constexpr int32_t key_offset_mul = 131;
inline constexpr int32_t key_offset_mix = 7;
inline constexpr unsigned key_shift = 3;
// Feedback of each scrambled byte: s << shift is added to shr3 and mwc_z, subtracted from cong
// and mwc_w.
inline constexpr unsigned feed_shr3 = 3;
inline constexpr unsigned feed_cong = 11;
inline constexpr unsigned feed_mwc_w = 5;
inline constexpr unsigned feed_mwc_z = 7;
}  // namespace schedule

// The fixed parts of the keys that player statistics and high-score rows are scrambled under.
// A derived key is strswiz(<its parts> + key_word, key_count): slot keys are the slot number and
// the word, high-score name keys the name prefix, the row number and the word. Changing any of
// them makes every stored record unreadable.
namespace keys {
inline constexpr std::string_view key_word = "quarl";     // five lower-case letters
inline constexpr std::string_view key_count = "14";       // two digits: strswiz's count
inline constexpr std::string_view name_prefix = "rank ";  // four letters and a space
// The end-of-round text a server sends each player is strfrip(strswiz(<time text> +
// game_end_suffix, game_end_count), <score line>); the client reads it with the same two.
inline constexpr std::string_view game_end_suffix = "tork";  // four lower-case letters
inline constexpr std::string_view game_end_count = "11";     // two digits: strswiz's count
}  // namespace keys

// Upper-case hexadecimal of (text bytes, 0, key bytes, 0) scrambled under `key`:
// 2 * (text bytes + key bytes + 2) characters.
std::string strfrip(std::string_view key, std::string_view text);

// The text `strfrip` scrambled under `key`, or nothing when `scrambled` does not decode under
// this key (wrong key, edited or cut digits, missing terminator). Characters after a complete
// record are ignored.
std::optional<std::string> strfrap_decode(std::string_view key, std::string_view scrambled);

// The first min(count, length) bytes of the interleaving last, first, second-to-last,
// second, ... of `text`; `count` is read like C's atoi (0 or less gives the empty text).
std::string strswiz(std::string_view text, std::string_view count);

}  // namespace bv_base::obfuscation
