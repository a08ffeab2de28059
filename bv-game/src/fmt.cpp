#include "bv_game/fmt.hpp"


#include <bv_base/convert.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/utf8.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace bv_game::fmt {

namespace {

using bv_base::utf8::next_char;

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

}  // namespace

// The definition readers of the asset layer own the legacy number rules; the simulation reads
// the same way through them.
double atof(std::string_view text) { return bv_base::legacy::atof(text); }

int32_t atoi(std::string_view text) { return bv_base::legacy::atoi(text); }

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
  return format_g_prec(6, static_cast<double>(bv_base::convert::to_f32(value)));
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

}  // namespace bv_game::fmt
