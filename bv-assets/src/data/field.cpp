#include "bv_assets/data/field.hpp"

#include <bv_base/text.hpp>

#include <charconv>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {
[[gnu::always_inline]] inline bool plain_decimal_16_inline(const char* p, std::size_t size) {
#if defined(__SSE2__)
  if (size == 0 || size >= 16) return false;
  // One bit per character: which are digits, which are dots, and where the digits must start.
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const unsigned sign = p[0] == '-' ? 1u : 0u;
  const unsigned body = ((1u << size) - 1u) & ~sign;
  const unsigned first = 1u << sign;
  const unsigned digits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
          _mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1))))) &
      body;
  const unsigned dots =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8('.')))) & body;
  // Only digits and dots after the sign, a digit first, at most one dot and not last, and no
  // leading zero.
  return (digits | dots) == body && (digits & first) != 0 && (dots & (dots - 1u)) == 0 &&
         (dots >> (size - 1u)) == 0 && !(p[sign] == '0' && (digits & (first << 1u)) != 0);
#else
  (void)p;
  (void)size;
  return false;
#endif
}
}  // namespace

bool plain_decimal_16(const char* p, std::size_t size) { return plain_decimal_16_inline(p, size); }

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

namespace {
// Fifteen bytes from `p` cut to `size` (below 16). Flattened: as calls, the string's append and
// its copy cost more than the number's check.
[[gnu::flatten]] void set_plain_text(std::string& text, const char* p, std::size_t size) {
  text.clear();
  text.append(p, 15);
  text.resize(size);
}
}  // namespace

bool Codec<Num>::read(const Node& n, Num& out, Reader& r) {
  // A number token never has blanks at its ends; only other kinds need the trim.
  const auto source = r.source_of(n);
  // Most numbers of a file are plain decimals, told at once where 16 bytes of text follow.
  // The text is copied as fifteen bytes and then cut to its length: a copy of one fixed size
  // takes the same branches for every number, where one of the number's own length makes the
  // copy guess its size class anew each time (fifteen bytes fit the string without allocating).
  if (n.kind == Kind::number && r.source().size() - n.begin >= 16 &&
      data::detail::plain_decimal_16_inline(source.data(), source.size())) {
    set_plain_text(out.text_, source.data(), source.size());
    return true;
  }
  const auto text = n.kind == Kind::number ? source : bv_base::text::trim(source);
  if (!out.assign(text)) return r.fail(n, "not a number: " + std::string(text));
  return true;
}

// A Num is only ever made by Num::parse, whose grammar admits nothing that is not one complete
// RON number, so the kept text is written as it is.
void Codec<Num>::write(Writer& w, const Num& v) { w.raw(v.text()); }

}  // namespace bv_assets::data::ron
