/*
 * Checks the byte-level text helpers with tables of inputs and expected results: case folding,
 * trimming and quoting for messages. Case folding and trimming act on ASCII alone, so UTF-8
 * sequences must come through unchanged. Literals with the sv suffix carry their length, which
 * keeps embedded NULs in the comparison.
 */
#include "bv_base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;
namespace text = bv_base::text;

TEST(TextCase, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"TankDef", "tankdef", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"[", "{", false},            // 0x5B and 0x7B differ by 32 but are no letters
      {"@", "`", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é: only ASCII folds
      {"a\0b"sv, "A\0B"sv, true},
  };
  for (const auto& c : cases) {
    // Both orders are compared, so a shorter text on either side must give the same answer.
    EXPECT_EQ(text::iequals(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(text::iequals(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_EQ(text::ascii_lower("MixED_[Case]\xC3\x89"), "mixed_[case]\xC3\x89");
  EXPECT_TRUE(text::istarts_with("HTTP://host/", "http://"));
  // A text shorter than the prefix can't match, even though all its characters agree.
  EXPECT_FALSE(text::istarts_with("http:", "http://"));
  EXPECT_TRUE(text::istarts_with("anything", ""));
}

TEST(TextTrim, RemovesCLocaleWhiteSpaceAtBothEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"", ""},
      {" \t ", ""},
      {"\xC2\xA0x", "\xC2\xA0x"},  // no-break space is not C-locale white space
      {"\0x\0"sv, "\0x\0"sv},
  };
  // The quoted form makes white space and control characters visible in a failure message.
  for (const auto& [in, out] : cases) EXPECT_EQ(text::trim(in), out) << text::quoted(in);
}

TEST(TextQuoted, EscapesWhatCouldBreakAMessageLine) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\0"sv, R"("\n\r\t\0")"},
      {"\x1b[2J\x7f", R"("\u{1b}[2J\u{7f}")"},
      {"\xC2\x85 \xC2\x9F", R"("\u{85} \u{9f}")"},  // C1 controls
      {"\xC2\xA0\xC3\xA9", "\"\xC2\xA0\xC3\xA9\""},  // printable Latin-1 passes
      {"\xFF\xC2", "\"\xFF\xC2\""},                   // damaged UTF-8 passes as bytes
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::quoted(in), out);
}

}  // namespace
