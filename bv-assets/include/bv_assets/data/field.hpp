// The legacy field model shared by every definition and mission record.
//
// A legacy definition is a class, a name, an optional parent and a list of fields, each a name
// with an optional index suffix and a text value. Records keep numbers as their exact text
// (`Num`), so that an imported value, written to RON and read back, gives the very same text.
// Whatever a record does not model (or whose value its typed field refuses) stays in the
// record's `extra` list of (key, value) pairs, so nothing is lost.
//
// The typed records themselves are declared through data/record.hpp, which also gives the
// `from_fields` / `to_fields` conversions and the RON form of every record.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_assets/data/ron.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bv_assets::data {

// A definition number kept as its text. The text always passes the number grammar: an
// optional "-", an integer part without a leading zero (0 itself aside), an optional fraction
// "." digits, an optional exponent e/E, sign, digits; an integer text (no fraction, no
// exponent) must fit a signed 64-bit integer. The text is never changed or compared by value.
class Num {
 public:
  // The number 0.
  Num() : text_(1, '0') {}

  // The number for `text` as it is (no trimming), or none when the grammar refuses it.
  static std::optional<Num> parse(std::string_view text);
  // Sets the number to `text` when the grammar accepts it; otherwise returns false and keeps
  // the number as it was.
  bool assign(std::string_view text);

  const std::string& text() const { return text_; }

  bool operator==(const Num&) const = default;

 private:
  friend struct ron::Codec<Num>;

  explicit Num(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

namespace detail {
// Whether the `size` characters at `p` (fewer than 16, with 16 bytes readable from `p`) are a
// plain decimal: "-" or nothing, digits without a leading zero, then "." and digits or
// nothing. Such a text passes the number grammar; false means only that the grammar decides.
[[gnu::always_inline]] inline bool plain_decimal_16(const char* p, std::size_t size) {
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
}  // namespace detail

// Three- and four-number vectors (positions, rotations, scales, colours).
using Vec3 = std::array<Num, 3>;
using Vec4 = std::array<Num, 4>;

// One legacy field: its name in any letter case, its index suffix ("" when none), its value.
struct Field {
  std::string name;
  std::string index;
  std::string value;

  // The name immediately followed by the index: ("colors", "2") gives "colors2".
  std::string key() const { return name + index; }

  bool operator==(const Field&) const = default;
};

// (key, value) pairs in order: a record's `extra`, a Generic's `fields`.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Removes every pair whose key equals `key` ASCII case-insensitively, then appends the pair.
void set_extra(Pairs& list, std::string_view key, std::string_view value);
// Removes every pair whose key equals `key` ASCII case-insensitively.
void clear_extra(Pairs& list, std::string_view key);

// The value kinds of typed record fields: legacy value text to value (none when refused) and
// back. Kinds: std::string (text), Num (number), Vec3, Vec4.
template <class T>
struct FieldType;

template <>
struct FieldType<std::string> {
  static std::optional<std::string> from_text(std::string_view text) { return std::string(text); }
  static std::string to_text(const std::string& v) { return v; }
};

template <>
struct FieldType<Num> {
  static std::optional<Num> from_text(std::string_view text) { return Num::parse(text); }
  static std::string to_text(const Num& v) { return v.text(); }
};

namespace detail {
// Splits at every single blank (code 32) into exactly `out.size()` numbers.
bool split_numbers(std::string_view text, std::span<Num> out);
std::string join_numbers(std::span<const Num> nums);
}  // namespace detail

template <std::size_t N>
struct FieldType<std::array<Num, N>> {
  static std::optional<std::array<Num, N>> from_text(std::string_view text) {
    std::array<Num, N> v;
    if (!detail::split_numbers(text, v)) return std::nullopt;
    return v;
  }
  static std::string to_text(const std::array<Num, N>& v) { return detail::join_numbers(v); }
};

// A definition or mission object whose class has no typed record. RON form: the keys `class`
// (required), `name`, `parent`, `def` and `fields` (declared in data/record.hpp).
struct Generic {
  std::string class_name;
  std::string name;
  std::optional<std::string> parent;
  bool def = false;  // declared as a datablock rather than placed as an object
  Pairs fields;

  // Copies class, name, parent and flag; each field's (key, value) goes in with set_extra, so
  // a later key replaces an earlier one that differs only in letter case.
  static Generic from_fields(std::string_view class_name, std::string_view name,
                             std::optional<std::string> parent, bool def,
                             std::span<const Field> fields);
  // The pairs in order, each as a field with an empty index.
  std::vector<Field> to_fields() const;

  bool operator==(const Generic&) const = default;
};

}  // namespace bv_assets::data

namespace bv_assets::data::ron {

// A number is read from the exact source text of the value, whatever its kind, trimmed; it
// must pass Num::parse ("not a number: {}" otherwise, a string keeping its quotes). Written
// verbatim.
//
// Inline, as the reader of most fields of a definition: most numbers of a file are plain
// decimals, told at once where 16 bytes of text follow. The text is copied as fifteen bytes and
// then cut to its length: a copy of one fixed size takes the same branches for every number,
// where one of the number's own length makes the copy guess its size class anew each time
// (fifteen bytes fit the string without allocating). Flattened, so that neither the string's
// append nor the copy is a call.
template <>
struct Codec<Num> {
  [[gnu::flatten]] static bool read(const Node& n, Num& out, Reader& r) {
    if (n.kind == Kind::number && r.source().size() - n.begin >= 16) {
      const char* const text = r.source().data() + n.begin;
      const std::size_t size = n.end - n.begin;
      if (data::detail::plain_decimal_16(text, size)) {
        out.text_.clear();
        out.text_.append(text, 15);
        out.text_.resize(size);
        return true;
      }
    }
    return read_other(n, out, r);
  }
  static void write(Writer& w, const Num& v);

 private:
  // Any other text: trimmed unless a number token, then checked by the grammar.
  static bool read_other(const Node& n, Num& out, Reader& r);
};

}  // namespace bv_assets::data::ron

namespace bv_assets::data {

// Writes one optional value: bare when set, None when unset.
template <class T>
void ser_option(ron::Writer& w, const std::optional<T>& v) {
  ron::Codec<std::optional<T>>::write(w, v);
}

}  // namespace bv_assets::data
