// The client's text functions, in the manner of the old client scripts' string functions.
//
// Texts are UTF-8; positions and counts are in characters (Unicode scalar values) unless a
// function says bytes. Records are texts of fields separated by tabs and newlines. All
// functions are pure and never fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv_gameplay::client::text {

// The text without control characters: every character below U+0020 and from U+007F to
// U+009F is removed.
std::string clean(std::string_view text);

// The text without every character that occurs in `set`.
std::string strip_chars(std::string_view text, std::string_view set);

// A tagged string (first byte 0x01) without its tag: everything up to and including the first
// blank after that byte goes; no blank leaves nothing. Other texts come back unchanged.
std::string detag(std::string_view text);

// The fields of a record as (start, end) byte spans. Each tab and each newline separates, so
// n separators give n + 1 fields (the empty text has one empty field).
std::vector<std::pair<std::size_t, std::size_t>> units(std::string_view text);

// Field `index` without its separators; empty when there is no such field.
std::string get_field(std::string_view text, std::size_t index);

// The record with field `index` replaced by `value`, separators kept. A field past the end is
// reached by appending tabs, leaving the fields between empty.
std::string set_field(std::string_view text, std::size_t index, std::string_view value);

// The character index of the first `sub` in `text`, or -1; an empty `sub` gives 0.
std::int64_t strstr(std::string_view text, std::string_view sub);

// The tail of `text` from the last `c` on, that character included; empty when it does not
// occur.
std::string strrchr(std::string_view text, char32_t c);

// At most `count` characters of `text` from character `start` on. Both come as texts read like
// C atoi; a negative one gives the empty text, as does a start at or past the end.
std::string sub_str(std::string_view text, std::string_view start, std::string_view count);

// The text without markup tags: each '<' up to the next '>' goes; a '<' without a '>' after it
// and everything after it stays.
std::string strip_ml(std::string_view text);

}  // namespace bv_gameplay::client::text
