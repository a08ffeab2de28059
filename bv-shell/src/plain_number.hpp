// Whole numbers written plainly: decimal digits with an optional leading sign, nothing
// trimmed. Shared by the preference getters and the settings conversion. Also the rounding of
// scores and levels kept in the player files.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include <bv_base/convert.hpp>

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

// A decimal floating-point text as a whole ("1.5", "-2e3", ".5", "+7", "inf", "NaN"),
// nothing else around it. A value out of the double range is none.
inline std::optional<double> plain_float(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// A score or level rounded to the nearest whole number (halves away from zero); 0 unless the
// rounded value is a positive finite number, the type's largest value above its range.
template <class UInt>
UInt whole(double value) {
  const double r = std::round(value);
  if (!(r > 0.0) || !std::isfinite(r)) return 0;
  return bv_base::convert::sat_cast<UInt>(r);
}

}  // namespace bv_shell::detail
