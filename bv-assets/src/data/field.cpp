#include "bv_assets/data/field.hpp"

#include <bv_base/text.hpp>

#include <charconv>
#include <cstdint>

namespace bv_assets::data {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Moves `p` past the digits at it (none past `end`); returns how many there were.
std::size_t skip_digits(const char*& p, const char* end) {
  const char* start = p;
  while (p != end && is_digit(*p)) ++p;
  return static_cast<std::size_t>(p - start);
}

bool grammar_ok(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p != end && *p == '-') ++p;
  const char* const int_start = p;
  const std::size_t int_len = skip_digits(p, end);
  if (int_len == 0) return false;
  if (int_len > 1 && *int_start == '0') return false;
  bool integer = true;
  if (p != end && *p == '.') {
    ++p;
    if (skip_digits(p, end) == 0) return false;
    integer = false;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (skip_digits(p, end) == 0) return false;
    integer = false;
  }
  if (p != end) return false;
  // Up to 18 digits always fit a signed 64-bit integer; only longer ones need the range check.
  if (integer && int_len > 18) {
    std::int64_t v = 0;
    const auto [q, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc{} || q != end) return false;
  }
  return true;
}

}  // namespace

std::optional<Num> Num::parse(std::string_view text) {
  if (!grammar_ok(text)) return std::nullopt;
  return Num(std::string(text));
}

bool Num::assign(std::string_view text) {
  if (!grammar_ok(text)) return false;
  text_.assign(text);
  return true;
}

void clear_extra(Pairs& list, std::string_view key) {
  std::erase_if(list, [&](const auto& pair) { return bv_base::text::iequals(pair.first, key); });
}

void set_extra(Pairs& list, std::string_view key, std::string_view value) {
  clear_extra(list, key);
  list.emplace_back(std::string(key), std::string(value));
}

namespace detail {



bool split_numbers(std::string_view text, std::span<Num> out) {
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const auto blank = text.find(' ', start);
    const auto piece = text.substr(start, blank == std::string_view::npos ? std::string_view::npos
                                                                          : blank - start);
    if (count == out.size()) return false;
    auto num = Num::parse(piece);
    if (!num) return false;
    out[count++] = std::move(*num);
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return count == out.size();
}

std::string join_numbers(std::span<const Num> nums) {
  std::string out;
  for (std::size_t i = 0; i < nums.size(); ++i) {
    if (i) out += ' ';
    out += nums[i].text();
  }
  return out;
}

}  // namespace detail

Generic Generic::from_fields(std::string_view class_name, std::string_view name,
                             std::optional<std::string> parent, bool def,
                             std::span<const Field> fields) {
  Generic g;
  g.class_name = class_name;
  g.name = name;
  g.parent = std::move(parent);
  g.def = def;
  for (const auto& f : fields) set_extra(g.fields, f.key(), f.value);
  return g;
}

std::vector<Field> Generic::to_fields() const {
  std::vector<Field> out;
  out.reserve(fields.size());
  for (const auto& [key, value] : fields) out.push_back(Field{key, {}, value});
  return out;
}

}  // namespace bv_assets::data

namespace bv_assets::data::ron {

bool Codec<Num>::read_other(const Node& n, Num& out, Reader& r) {
  // A number token never has blanks at its ends; only other kinds need the trim.
  const auto source = r.source_of(n);
  const auto text = n.kind == Kind::number ? source : bv_base::text::trim(source);
  if (!out.assign(text)) return r.fail(n, "not a number: " + std::string(text));
  return true;
}

// A Num is only ever made by Num::parse, whose grammar admits nothing that is not one complete
// RON number, so the kept text is written as it is.
void Codec<Num>::write(Writer& w, const Num& v) { w.raw(v.text()); }

}  // namespace bv_assets::data::ron
