#include "bv_base/legacy.hpp"

#include "bv_base/text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace bv_base::legacy {
namespace {

using text::iequals;
using text::is_space;
using text::trim;

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The decimal exponent of the prefix's leading significant digit, saturated to a range that
// cannot overflow: positive means the value is at least 10, far below zero means tiny. Used
// only to tell an overflow from an underflow when from_chars reports the value out of range.
long magnitude(std::string_view mantissa, std::string_view exponent) noexcept {
  long exp = 0;
  std::size_t i = 0;
  bool negative = false;
  if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-')) negative = exponent[i++] == '-';
  for (; i < exponent.size(); ++i) {
    if (exp < 100000) exp = exp * 10 + (exponent[i] - '0');
  }
  if (negative) exp = -exp;
  // Position of the first non-zero digit relative to the point.
  const std::size_t point = mantissa.find('.');
  const std::size_t int_len = point == std::string_view::npos ? mantissa.size() : point;
  for (std::size_t k = 0; k < mantissa.size(); ++k) {
    if (mantissa[k] == '.' || mantissa[k] == '0') continue;
    const long pos = k < int_len ? static_cast<long>(int_len - k) - 1 : -static_cast<long>(k - int_len);
    return exp + pos;
  }
  return std::numeric_limits<long>::min() / 2;  // all digits zero
}

}  // namespace

double atof(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  const std::size_t mantissa_end = i;
  std::size_t exponent_start = i;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      exponent_start = i + 1;
      while (j < text.size() && is_digit(text[j])) ++j;
      end = j;
    }
  }
  const std::string_view prefix = text.substr(start, end - start);
  double value = 0.0;
  const auto result = std::from_chars(prefix.data(), prefix.data() + prefix.size(), value,
                                      std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    const std::string_view mantissa = text.substr(start, mantissa_end - start);
    const std::string_view exponent =
        end > mantissa_end ? text.substr(exponent_start, end - exponent_start) : std::string_view{};
    value = magnitude(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc{}) {
    value = 0.0;
  }
  return negative ? -value : value;
}

float atof_f32(std::string_view text) noexcept {
  const double value = atof(text);
  // A double beyond the float range has no defined conversion; round it as IEEE does: from
  // halfway between the largest float and 2^128 on it becomes infinity.
  constexpr double largest = std::numeric_limits<float>::max();
  constexpr double halfway = largest + 0x1p103;
  if (std::fabs(value) >= halfway) return value < 0 ? -std::numeric_limits<float>::infinity()
                                                   : std::numeric_limits<float>::infinity();
  if (std::fabs(value) > largest) return value < 0 ? -std::numeric_limits<float>::max()
                                                  : std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

std::int32_t atoi(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint32_t value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

bool flag(std::string_view text) noexcept {
  if (iequals(trim(text), "true")) return true;
  return atof_f32(text) != 0.0f;
}

}  // namespace bv_base::legacy
