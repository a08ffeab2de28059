// Whole numbers written plainly: decimal digits with an optional leading sign, nothing
// trimmed. Shared by the preference getters and the settings conversion.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace bv_shell::detail {

// Digits with an optional "+" (and "-" where `minus` allows it) whose number fits Int.
template <class Int>
std::optional<Int> plain_int(std::string_view text, bool minus) {
  const bool sign = !text.empty() && (text.front() == '+' || (minus && text.front() == '-'));
  const std::size_t first = sign ? 1 : 0;
  if (text.size() <= first || text[first] < '0' || text[first] > '9') return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  Int v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace bv_shell::detail
