// The legacy text functions over any bytes: number reading and printing, name cleaning, and
// the scrambled record form read from player files. The input is split at its first 0x01
// byte into a key and a text.
//
// Checked: atoi of a number that fits 31 bits is that number (a longer one wraps, never
// traps); the swizzle takes min(count, length) characters alternately from the end and the
// start; a plain ASCII record scrambles to upper-case hexadecimal of the documented length
// and comes back exactly, with trailing characters ignored, and a record cut by its last two
// digits or read under another key is refused.
#include "bv_base/legacy.hpp"
#include "bv_base/obfuscation.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// atoi against std::from_chars where the digits (without leading zeros) fit 31 bits.
void check_atoi(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  while (i < text.size() && text[i] == '0' && i + 1 < text.size() && digit(text[i + 1])) ++i;
  std::size_t end = i;
  while (end < text.size() && digit(text[end])) ++end;
  const std::int32_t got = bv_base::legacy::atoi(text);
  if (end == i) {
    if (got != 0) __builtin_trap();
    return;
  }
  if (end - i > 9) return;
  std::int64_t value = 0;
  std::from_chars(text.data() + i, text.data() + end, value);
  if (got != (negative ? -value : value)) __builtin_trap();
}

void check_swizzle(std::string_view text, std::string_view count) {
  const std::string out = bv_base::obfuscation::strswiz(text, count);
  const std::int32_t n = bv_base::legacy::atoi(count);
  const std::size_t want = n <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), text.size());
  if (out.size() != want) __builtin_trap();
  for (std::size_t k = 0; k < out.size(); ++k) {
    const char c = k % 2 == 0 ? text[text.size() - 1 - k / 2] : text[k / 2];
    if (out[k] != c) __builtin_trap();
  }
}

bool ascii_without_nul(std::string_view s) {
  for (char c : s) {
    if (c <= 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\x01');
  const std::string_view key = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);

  namespace legacy = bv_base::legacy;
  const double v = legacy::atof(text);
  const std::string printed = legacy::format_g(v);
  if (std::isfinite(v) && printed.size() > 16) __builtin_trap();
  (void)legacy::f32_str(v);
  check_atoi(text);
  if (legacy::stricmp(key, text) != -legacy::stricmp(text, key)) __builtin_trap();
  const std::string name = legacy::str_to_player_name(text);
  if (name.size() > 16 * 4) __builtin_trap();

  namespace ob = bv_base::obfuscation;
  (void)ob::strfrap_decode(key, text);  // damaged records
  const std::string scrambled = ob::strfrip(key, text);
  const bool plain = ascii_without_nul(text) && ascii_without_nul(key);
  if (plain) {
    check_swizzle(text, key);
    if (scrambled.size() != 2 * (text.size() + key.size() + 2)) __builtin_trap();
    for (char c : scrambled) {
      if (!digit(c) && !(c >= 'A' && c <= 'F')) __builtin_trap();
    }
    if (ob::strfrap_decode(key, scrambled) != std::string(text)) __builtin_trap();
    if (ob::strfrap_decode(key, scrambled + "00") != std::string(text)) __builtin_trap();
    if (ob::strfrap_decode(key, std::string_view(scrambled).substr(0, scrambled.size() - 2))) {
      __builtin_trap();
    }
    const std::string other = std::string(key) + "x";
    if (ob::strfrap_decode(other, scrambled)) __builtin_trap();
  }
  return 0;
}
