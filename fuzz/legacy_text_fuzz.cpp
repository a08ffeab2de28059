// The legacy text functions over any bytes: number reading and printing, name cleaning, and
// the scrambled record form read from player files. The input is split at its first 0x01
// byte into a key and a text.
#include "bv_game/fmt.hpp"
#include "bv_game/obfuscation.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\x01');
  const std::string_view key = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? input : input.substr(split + 1);

  namespace fmt = bv_game::fmt;
  const double v = fmt::atof(text);
  const std::string printed = fmt::format_g(v);
  if (std::isfinite(v) && printed.size() > 16) __builtin_trap();
  (void)fmt::f32_str(v);
  (void)fmt::atoi(text);
  if (fmt::stricmp(key, text) != -fmt::stricmp(text, key)) __builtin_trap();
  const std::string name = fmt::str_to_player_name(text);
  if (name.size() > 16 * 4) __builtin_trap();

  namespace ob = bv_game::obfuscation;
  (void)ob::strfrap_decode(key, text);  // damaged records
  const std::string scrambled = ob::strfrip(key, text);
  // Plain ASCII without NUL must come back exactly; other texts lose high bits or end early.
  bool plain = true;
  for (char c : text) plain = plain && c > 0;
  for (char c : key) plain = plain && c > 0;
  const auto back = ob::strfrap_decode(key, scrambled);
  if (plain && back != std::string(text)) __builtin_trap();
  (void)ob::strswiz(text, key);
  return 0;
}
