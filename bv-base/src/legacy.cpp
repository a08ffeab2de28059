#include "bv_base/legacy.hpp"

#include "bv_base/convert.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace bv_base::legacy {
namespace {

using text::iequals;
using text::is_space;
using text::trim;

using utf8::next_char;

constexpr char32_t fold(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Digits, sign and exponent of a text printed by to_chars in scientific form ("-1.5e+07"):
// rewrites the exponent with at least three digits.
std::string widen_exponent(std::string_view sci) {
  const auto e = sci.find('e');
  std::string out(sci.substr(0, e + 2));  // mantissa, 'e' and the exponent's sign
  std::string_view digits = sci.substr(e + 2);
  for (std::size_t n = digits.size(); n < 3; ++n) out.push_back('0');
  out.append(digits);
  return out;
}

void strip_fraction_zeros(std::string& digits) {
  if (digits.find('.') == std::string::npos) return;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
}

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

float script_atof(std::string_view text) noexcept {
  return text.size() > kScriptNumberText ? 0.0f : atof_f32(text);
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

std::string format_g_prec(unsigned precision, double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-1.#IND" : "1.#QNAN";
  if (std::isinf(value)) return value > 0 ? "1.#INF" : "-1.#INF";
  if (value == 0.0) return std::signbit(value) ? "-0" : "0";

  // %g strips trailing zeros, so precisions past the 767 significant digits a double can need
  // print the same text; the cap keeps the buffers small.
  const int p = static_cast<int>(std::clamp(precision, 1u, 800u));
  std::string buf(static_cast<std::size_t>(2 * p + 340), '\0');
  char* const first = buf.data();
  char* const last = buf.data() + buf.size();

  // Round once to p significant digits; the exponent of that rounded value picks the form.
  auto sci = std::to_chars(first, last, value, std::chars_format::scientific, p - 1);
  const std::string_view sci_text(first, static_cast<std::size_t>(sci.ptr - first));
  const auto epos = sci_text.find('e');
  int exponent = 0;
  {
    std::string_view exp_text = sci_text.substr(epos + 1);
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  }

  if (exponent < -4 || exponent >= p) {
    std::string mantissa(sci_text.substr(0, epos));
    strip_fraction_zeros(mantissa);
    return widen_exponent(mantissa + std::string(sci_text.substr(epos)));
  }
  auto fixed = std::to_chars(first, last, value, std::chars_format::fixed, p - 1 - exponent);
  std::string out(first, static_cast<std::size_t>(fixed.ptr - first));
  strip_fraction_zeros(out);
  return out;
}

std::string format_g(double value) { return format_g_prec(6, value); }

std::string f32_str(double value) {
  return format_g_prec(6, static_cast<double>(convert::to_f32(value)));
}

int32_t stricmp(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    const bool a_end = i >= a.size();
    const bool b_end = j >= b.size();
    if (a_end && b_end) return 0;
    if (a_end) return -1;
    if (b_end) return 1;
    const char32_t ca = fold(next_char(a, i));
    const char32_t cb = fold(next_char(b, j));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

std::string str_to_player_name(std::string_view text) {
  constexpr std::size_t max_chars = 16;
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '_')) ++pos;
  std::string out;
  std::size_t count = 0;
  bool last_was_separator = false;
  while (pos < text.size()) {
    if (count >= max_chars) break;
    const std::size_t begin = pos;
    const char32_t c = next_char(text, pos);
    if (c < 32 || c == '\'' || c == ',' || c == '.' || c == '`') continue;
    if (c == ' ' || c == '_') {
      if (last_was_separator) continue;
      last_was_separator = true;
    } else {
      last_was_separator = false;
    }
    out.append(text.substr(begin, pos - begin));
    ++count;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '_')) out.pop_back();
  return out;
}

}  // namespace bv_base::legacy
