/*
 * Reads a value held as an integer, a floating-point number or a string in the form the caller
 * asks for, using the legacy number parsing and formatting.
 */
#include "bv_gameplay/client/value.hpp"

#include <charconv>

#include "bv_base/legacy.hpp"

namespace bv_gameplay::client::value {

double Val::float_() const {
  switch (v_.index()) {
    case 0:
      // Taken as unsigned and rounded to a float: -1 becomes 4294967295, then 4294967296.
      return static_cast<float>(static_cast<std::uint32_t>(std::get<0>(v_)));
    case 1:
      return std::get<1>(v_);
    default:
      return lf(std::get<2>(v_));
  }
}

std::string Val::string() const {
  switch (v_.index()) {
    case 0: {
      char buf[16];
      const auto end = std::to_chars(buf, buf + sizeof buf, std::get<0>(v_)).ptr;
      return std::string(buf, end);
    }
    case 1:
      return fs(std::get<1>(v_));
    default:
      return std::get<2>(v_);
  }
}

double lf(std::string_view text) { return bv_base::legacy::script_atof(text); }

std::int32_t lu(std::string_view text) {
  // Overlong text counts as 0 without being parsed, even if it starts with digits.
  if (text.size() > bv_base::legacy::kScriptNumberText) return 0;
  return bv_base::legacy::atoi(text);
}

double sf(std::string_view text) { return bv_base::legacy::atof(text); }

std::string fs(double value) { return bv_base::legacy::format_g(value); }

}  // namespace bv_gameplay::client::value
