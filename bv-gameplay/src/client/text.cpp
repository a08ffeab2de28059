/*
 * String helpers over UTF-8 text held as bytes. Cuts are made at byte positions, while searching,
 * counting and slicing by character go through bv_base::utf8. Access to fields rests on units(),
 * whose byte ranges get_field copies out and set_field splices into. No state is kept between
 * calls.
 */
#include "bv_gameplay/client/text.hpp"

#include <algorithm>

#include "bv_base/utf8.hpp"
#include "bv_base/legacy.hpp"

namespace bv_gameplay::client::text {

namespace {

using bv_base::utf8::next_char;

bool is_separator(char c) { return c == '\t' || c == '\n'; }

// The text without the characters for which `drop` holds; kept characters keep their bytes.
template <typename Drop>
std::string remove_chars(std::string_view text, Drop drop) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    if (!drop(next_char(text, pos))) out.append(text.substr(begin, pos - begin));
  }
  return out;
}

}  // namespace

std::string clean(std::string_view text) { return bv_base::utf8::without_controls(text); }

// The set is decoded first, so a multi-byte character in it matches as a whole and not by its
// single bytes.
std::string strip_chars(std::string_view text, std::string_view set) {
  std::u32string chars;
  for (std::size_t pos = 0; pos < set.size();) chars.push_back(next_char(set, pos));
  return remove_chars(text, [&chars](char32_t c) { return chars.find(c) != std::u32string::npos; });
}

std::string detag(std::string_view text) {
  if (text.empty() || text.front() != '\x01') return std::string(text);
  const auto blank = text.find(' ', 1);
  // A marked text with no blank is all tag, so nothing is left of it.
  if (blank == std::string_view::npos) return {};
  return std::string(text.substr(blank + 1));
}

// Byte ranges [begin, end) between tabs and newlines. Empty units count: "a\t\tb" gives (0,1),
// (2,2), (3,4), and an empty text gives the one unit (0,0).
std::vector<std::pair<std::size_t, std::size_t>> units(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_separator(text[i])) {
      out.emplace_back(start, i);
      start = i + 1;
    }
  }
  out.emplace_back(start, text.size());
  return out;
}

std::string get_field(std::string_view text, std::size_t index) {
  const auto fields = units(text);
  if (index >= fields.size()) return {};
  const auto [begin, end] = fields[index];
  return std::string(text.substr(begin, end - begin));
}

std::string set_field(std::string_view text, std::size_t index, std::string_view value) {
  const auto fields = units(text);
  std::string out;
  if (index < fields.size()) {
    const auto [begin, end] = fields[index];
    out.reserve(text.size() - (end - begin) + value.size());
    // Only the unit's own bytes are swapped, so the separators around it stay as they were, tab or
    // newline.
    out.append(text.substr(0, begin)).append(value).append(text.substr(end));
    return out;
  }
  // Pads up to a unit that does not exist yet: "a\tb" has 2 units, so index 3 needs 3 - 2 + 1 = 2
  // tabs and gives "a\tb\t\tv".
  const std::size_t tabs = index - fields.size() + 1;
  out.reserve(text.size() + tabs + value.size());
  out.append(text).append(tabs, '\t').append(value);
  return out;
}

std::int64_t strstr(std::string_view text, std::string_view sub) {
  const auto at = text.find(sub);
  if (at == std::string_view::npos) return -1;
  // The byte offset becomes a count of the characters before the match; an empty `sub` matches at
  // 0.
  return static_cast<std::int64_t>(bv_base::utf8::count(text.substr(0, at)));
}

std::string strrchr(std::string_view text, char32_t c) {
  std::size_t last = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t begin = pos;
    if (next_char(text, pos) == c) last = begin;
  }
  if (last == std::string_view::npos) return {};
  return std::string(text.substr(last));
}

std::string sub_str(std::string_view text, std::string_view start, std::string_view count) {
  const std::int32_t first = bv_base::legacy::atoi(start);
  const std::int32_t n = bv_base::legacy::atoi(count);
  if (first < 0 || n < 0) return {};
  // `skip` is a byte length, so the second cut starts on the character after the first `first`
  // ones.
  const auto skip = bv_base::utf8::cut(text, static_cast<std::size_t>(first)).size();
  return std::string(bv_base::utf8::cut(text.substr(skip), static_cast<std::size_t>(n)));
}

std::string strip_ml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (;;) {
    const auto open = text.find('<');
    if (open == std::string_view::npos) {
      out.append(text);
      return out;
    }
    out.append(text.substr(0, open));
    const auto close = text.find('>', open);
    // An unclosed '<' is kept as plain text with all that follows: "a<b>c<d" gives "ac<d".
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      return out;
    }
    text.remove_prefix(close + 1);
  }
}

}  // namespace bv_gameplay::client::text
