#include "bv_assets/mission/scene_object.hpp"

#include <bv_base/text.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace bv_assets::mission {

namespace {

// Length in bytes of the white-space character starting at s[i], or 0. Covers every Unicode
// white-space character, UTF-8 encoded; bytes that are not valid UTF-8 count as non-space.
std::size_t space_length(std::string_view s, std::size_t i) noexcept {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  const std::size_t left = s.size() - i;
  if (c == 0xc2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;  // U+0085, U+00A0
  if (left < 3) return 0;
  if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && b(1) == 0x80) {
    const unsigned char t = b(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((t >= 0x80 && t <= 0x8a) || t == 0xa8 || t == 0xa9 || t == 0xaf) return 3;
  }
  if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Checks the decimal grammar exactly: digits with an optional point (at least one digit in
// all), then an optional exponent with an optional sign and at least one digit. On success
// tells whether the value's magnitude is at least 1, which decides overflow from underflow.
bool decimal_shape(std::string_view s, bool& at_least_one) noexcept {
  std::size_t i = 0;
  std::int64_t lead = 0;  // decimal position of the first non-zero digit, relative to units
  bool seen_digit = false, seen_nonzero = false;
  std::int64_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) {
    seen_digit = true;
    if (!seen_nonzero && s[i] != '0') seen_nonzero = true, lead = 0;
    if (seen_nonzero) ++int_digits;
    ++i;
  }
  if (seen_nonzero) lead = int_digits - 1;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::int64_t pos = -1;
    while (i < s.size() && is_digit(s[i])) {
      seen_digit = true;
      if (!seen_nonzero && s[i] != '0') seen_nonzero = true, lead = pos;
      --pos;
      ++i;
    }
  }
  if (!seen_digit) return false;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    while (i < s.size() && is_digit(s[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  if (i != s.size()) return false;
  at_least_one = seen_nonzero && lead + exponent >= 0;
  return true;
}

}  // namespace

std::optional<float> parse_float(std::string_view piece) noexcept {
  if (piece.empty()) return std::nullopt;
  bool negative = false;
  std::string_view body = piece;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const float sign = negative ? -1.0f : 1.0f;
  if (bv_base::text::iequals(body, "inf") || bv_base::text::iequals(body, "infinity")) {
    return sign * std::numeric_limits<float>::infinity();
  }
  if (bv_base::text::iequals(body, "nan")) return std::copysign(std::numeric_limits<float>::quiet_NaN(), sign);
  // from_chars alone would take forms like "nan(x)" and a prefix of the piece; the grammar
  // check keeps exactly the decimal notation.
  bool at_least_one = false;
  if (!decimal_shape(body, at_least_one)) return std::nullopt;
  float value = 0.0f;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                         std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    value = at_least_one ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return sign * value;
}

std::optional<std::string_view> SceneObject::get(std::string_view key) const noexcept {
  for (const auto& [k, v] : fields) {
    if (bv_base::text::iequals(k, key)) return std::string_view(v);
  }
  return std::nullopt;
}

namespace {
template <typename Node, typename Out>
void walk_into(Node& node, Out& out) {
  // Iterative pre-order so a deep tree cannot exhaust the stack.
  std::vector<Node*> stack{&node};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    out.push_back(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
  }
}
}  // namespace

std::vector<const SceneObject*> SceneObject::walk() const {
  std::vector<const SceneObject*> out;
  walk_into(*this, out);
  return out;
}

std::vector<SceneObject*> SceneObject::walk() {
  std::vector<SceneObject*> out;
  walk_into(*this, out);
  return out;
}

std::vector<float> SceneObject::floats(std::string_view key) const {
  std::vector<float> out;
  const auto value = get(key);
  if (!value) return out;
  const std::string_view s = *value;
  std::size_t i = 0;
  while (i < s.size()) {
    if (const auto n = space_length(s, i)) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < s.size() && space_length(s, i) == 0) ++i;
    if (const auto f = parse_float(s.substr(start, i - start))) out.push_back(*f);
  }
  return out;
}

}  // namespace bv_assets::mission
