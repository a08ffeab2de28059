/*
 * Keeps typed settings in an ordered list and supplies the text helpers that go with script
 * values: word splitting and escape decoding. Keyed calls end in index, a linear scan whose
 * same_key test ignores letter case, so keys that differ only in case name one entry. Reads
 * convert the stored whole number, float or text on demand, and a missing key reads as empty text
 * or 0. The word and escape functions keep no state between calls.
 */
#include "bv_shell/vars.hpp"

#include <charconv>

#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>
#include <bv_base/legacy.hpp>

namespace bv_shell::vars {

std::string VarValue::as_string() const {
  if (const auto* i = as_int()) return std::to_string(*i);
  if (const auto* f = as_float()) return bv_base::legacy::format_g(static_cast<double>(*f));
  // Text is the kind left once the two numeric ones are ruled out, and the dereference relies on
  // that.
  return *as_str();
}

double VarValue::number() const {
  if (const auto* i = as_int()) return *i;
  if (const auto* f = as_float()) return *f;
  return bv_base::legacy::atof(*as_str());
}

bool same_key(std::string_view a, std::string_view b) noexcept {
  return bv_base::text::iequals(a, b);
}

std::optional<std::size_t> VarFile::index(std::string_view key) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (same_key(entries_[i].first, key)) return i;
  }
  return std::nullopt;
}

const VarValue* VarFile::find(std::string_view key) const {
  const auto i = index(key);
  // The pointer leads into entries_, so a later set_value or remove can leave it dangling.
  return i ? &entries_[*i].second : nullptr;
}

std::string VarFile::get(std::string_view key) const {
  const auto* v = find(key);
  return v ? v->as_string() : std::string();
}

double VarFile::number(std::string_view key) const {
  const auto* v = find(key);
  return v ? v->number() : 0.0;
}

void VarFile::remove(std::string_view key) {
  if (const auto i = index(key)) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*i));
}

void VarFile::set_value(std::string_view key, VarValue value) {
  if (const auto i = index(key)) {
    // Only the value changes: the entry keeps its position and the letter case its key was first
    // stored with.
    entries_[*i].second = std::move(value);
  } else {
    entries_.emplace_back(std::string(key), std::move(value));
  }
}

namespace {
constexpr bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Characters that \c0 to \c9 stand for: the control codes the chat and message colours use.
constexpr char kColourCodes[10] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x0F};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two characters read as an unsigned hexadecimal number the way the C library's strtoul does
// on a two-byte text: two hexadecimal digits, or "+" and one digit.
std::optional<unsigned> two_char_hex(char a, char b) {
  // "+f" gives 15, while "+g" and "f+" give nothing.
  if (a == '+') {
    const int d = hex_digit(b);
    return d < 0 ? std::nullopt : std::optional<unsigned>(static_cast<unsigned>(d));
  }
  const int hi = hex_digit(a);
  const int lo = hex_digit(b);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<unsigned>(hi * 16 + lo);
}
}  // namespace

std::size_t word_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += is_separator(c) ? 1 : 0;
  // Text after the last separator is one more word: "a b" counts 2, and so does "a b ". Two
  // separators in a row enclose an empty word that counts too.
  if (!text.empty() && !is_separator(text.back())) ++count;
  return count;
}

std::string get_word(std::string_view text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t word = 0;; ++word) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    if (word == index) return std::string(text.substr(start, end - start));
    // Past the last word the result is empty text, the same as for an empty word between two
    // separators; only word_count tells them apart.
    if (end >= text.size()) return {};
    start = end + 1;
  }
}

std::string collapse_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) {  // a final lone backslash stays
      out += c;
      ++i;
      continue;
    }
    const char e = text[i + 1];
    i += 2;
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'c':
        if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
          out += kColourCodes[text[i] - '0'];
          ++i;
        } else {
          out += 'c';
        }
        break;
      case 'x':
        if (i + 1 < text.size()) {
          if (const auto code = two_char_hex(text[i], text[i + 1])) {
            // The number is a code point, not a raw byte: \xE9 becomes the two UTF-8 bytes C3 A9.
            bv_base::utf8::append(out, static_cast<char32_t>(*code));
            i += 2;
            break;
          }
        }
        // Nothing after the x has been consumed, so the next rounds read those characters as
        // usual.
        out += 'x';
        break;
      default:
        out += e;
        break;
    }
  }
  return out;
}

}  // namespace bv_shell::vars
