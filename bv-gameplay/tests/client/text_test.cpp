/*
 * Checks the client text helpers on UTF-8 strings, where a character may take several bytes. The
 * tests share nothing but the constants below, and most run a table of inputs through one helper
 * and compare whole results.
 */
#include "bv_gameplay/client/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bv_gameplay::client::text;
// strstr and strrchr share their names with the C library's, so calls name the namespace.
namespace text = bv_gameplay::client::text;

namespace {
// Joined with + because a hex escape swallows following hex digits: "\x0112" in one literal would
// not be byte 1 and then "12".
const std::string kTag = "\x01";
const std::string kEuro = "\xE2\x82\xAC";
const std::string kOUmlaut = "\xC3\xB6";
}  // namespace

TEST(ClientText, CleanDropsC0DelAndC1Characters) {
  const std::string c1_first = "\xC2\x80";
  const std::string c1_last = "\xC2\x9F";
  const std::string nbsp = "\xC2\xA0";  // U+00A0 is past the C1 range and stays
  EXPECT_EQ(clean("a" + kTag + "b\tc\x7F" + c1_first + "d" + c1_last + nbsp + "e"),
            "abcd" + nbsp + "e");
  // The euro sign holds the byte 0x82, which a filter working on bytes would take for a C1
  // control.
  EXPECT_EQ(clean(kEuro + " ok"), kEuro + " ok");
}

TEST(ClientText, StripCharsRemovesEveryCharacterOfTheSet) {
  EXPECT_EQ(strip_chars("h" + kEuro + "llo w" + kOUmlaut + "rld", "l" + kOUmlaut + kEuro),
            "ho wrd");
  EXPECT_EQ(strip_chars("abc", ""), "abc");
}

TEST(ClientText, DetagCases) {
  // A leading tag goes up to and including the first space; without a space the whole text goes. A
  // tag byte further in is left alone.
  const std::pair<std::string, std::string> cases[] = {
      {kTag + "12 Ann Lee", "Ann Lee"},
      {kTag + "12", ""},
      {kTag, ""},
      {"Ann", "Ann"},
      {"", ""},
      {" " + kTag + "x y", " " + kTag + "x y"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(detag(in), out) << in;
}

TEST(ClientText, UnitsSplitAtTabsAndNewlinesOnly) {
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(units(""), (Spans{{0, 0}}));
  EXPECT_EQ(units("a\tb"), (Spans{{0, 1}, {2, 3}}));
  // Spans are half-open byte offsets, so a trailing separator opens an empty unit at 2.
  EXPECT_EQ(units("a\n"), (Spans{{0, 1}, {2, 2}}));
  EXPECT_EQ(units("a\rb c"), (Spans{{0, 5}}));
}

TEST(ClientText, GetAndSetField) {
  EXPECT_EQ(get_field("a\tb\nc", 2), "c");
  // Reading past the last field gives the same empty text as an empty field.
  EXPECT_EQ(get_field("a\tb\nc", 3), "");
  EXPECT_EQ(get_field("a\t\tb", 1), "");
  struct Case {
    std::string text;
    std::size_t index;
    std::string value;
    std::string want;
  };
  // Existing separators are kept, and tabs are added up to the index: field 3 of "a" needs three.
  const Case cases[] = {
      {"a\tb", 1, "X", "a\tX"},
      {"a\nb\tc", 1, "", "a\n\tc"},
      {"a", 3, "X", "a\t\t\tX"},
      {"", 0, "X", "X"},
      {"a\t", 1, "X", "a\tX"},
  };
  for (const auto& c : cases) EXPECT_EQ(set_field(c.text, c.index, c.value), c.want) << c.want;
}

TEST(ClientText, StrstrCountsCharacters) {
  EXPECT_EQ(text::strstr("x<b>", "<b>"), 1);
  EXPECT_EQ(text::strstr("\xC3\xA9<b>", "<b>"), 1) << "a two-byte character counts as one";
  EXPECT_EQ(text::strstr("abc", "<b>"), -1);
  EXPECT_EQ(text::strstr("abc", ""), 0);
  EXPECT_EQ(text::strstr("", ""), 0);
}

TEST(ClientText, StrrchrGivesTheTailFromTheLastOccurrence) {
  EXPECT_EQ(text::strrchr("a/b/c", U'/'), "/c");
  EXPECT_EQ(text::strrchr("abc", U'/'), "");
  EXPECT_EQ(text::strrchr("a" + kEuro + "b" + kEuro + "c", U'\u20AC'), kEuro + "c");
}

TEST(ClientText, SubStrCases) {
  struct Case {
    std::string text;
    std::string start;
    std::string count;
    std::string want;
  };
  // Start and count arrive as text. A count past the end is clipped, and 4294967297 is 2^32 + 1.
  const Case cases[] = {
      {"hello", "1", "3", "ell"},
      {"hello", "3", "1000", "lo"},
      {"hello", "-1", "2", ""},
      {"hello", "1", "-2", ""},
      {"hello", "9", "1", ""},
      {"hello", "5", "1", ""},
      {"hello", "x", "2", "he"},  // no digits read as 0
      {"h\xC3\xA9llo", "1", "2", "\xC3\xA9l"},
      {"hello", std::string(300, ' ') + "1", "1", "e"},  // no length limit on the numbers
      {"hello", "4294967297", "1", "e"},                 // wraps to 1
  };
  for (const auto& c : cases) EXPECT_EQ(sub_str(c.text, c.start, c.count), c.want) << c.want;
}

TEST(ClientText, StripMlRemovesTags) {
  // A tag runs from the first < to the next >, so "<<a>" is one tag.
  const std::pair<std::string, std::string> cases[] = {
      {"a<b>c", "ac"},         {"a<b", "a<b"},       {"x<i>y</i>z<", "xyz<"},
      {"no tags", "no tags"},  {"a>b<c>d", "a>bd"},  {"<<a>b", "b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_ml(in), out) << in;
}
