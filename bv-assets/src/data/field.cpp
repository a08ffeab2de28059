#include "bv_assets/data/field.hpp"

#include <bv_base/text.hpp>

#include <charconv>
#include <cstdint>

namespace bv_assets::data {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Number of digits starting at text[i].
std::size_t digits_at(std::string_view text, std::size_t i) {
  std::size_t n = 0;
  while (i + n < text.size() && is_digit(text[i + n])) ++n;
  return n;
}

bool grammar_ok(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t int_start = i;
  const std::size_t int_len = digits_at(text, i);
  if (int_len == 0) return false;
  if (int_len > 1 && text[int_start] == '0') return false;
  i += int_len;
  bool integer = true;
  if (i < text.size() && text[i] == '.') {
    const std::size_t frac = digits_at(text, i + 1);
    if (frac == 0) return false;
    i += 1 + frac;
    integer = false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exp = digits_at(text, i);
    if (exp == 0) return false;
    i += exp;
    integer = false;
  }
  if (i != text.size()) return false;
  if (integer) {
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || p != text.data() + text.size()) return false;
  }
  return true;
}

}  // namespace

std::optional<Num> Num::parse(std::string_view text) {
  if (!grammar_ok(text)) return std::nullopt;
  return Num(std::string(text));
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

bool Codec<Num>::read(const Node& n, Num& out, Reader& r) {
  const auto text = bv_base::text::trim(r.source_of(n));
  auto num = Num::parse(text);
  if (!num) return r.fail(n, "not a number: " + std::string(text));
  out = std::move(*num);
  return true;
}

// A Num is only ever made by Num::parse, whose grammar admits nothing that is not one complete
// RON number, so the kept text is written as it is.
void Codec<Num>::write(Writer& w, const Num& v) { w.raw(v.text()); }

}  // namespace bv_assets::data::ron
