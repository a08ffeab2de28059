#include "bv_base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace std::string_view_literals;
namespace utf8 = bv_base::utf8;

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong lead
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},                           // cut 4-byte sequence
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8::lossy(in), out);
}

TEST(Utf8Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\xC2\xA0" "a b\xE3\x80\x80", "a b"},          // no-break space, ideographic space
      {"\xE2\x80\xA8x\xE2\x80\x8A", "x"},          // line separator, hair space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // zero-width space is not white space
      {"\xC2x\xC2", "\xC2x\xC2"},                    // broken bytes are kept
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8::trim(in), out) << in;
}

TEST(Utf8Valid, AcceptsExactlyWhatLossyKeeps) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain \0 ascii"sv, true},
      {"\xC2\x80\xDF\xBF", true},          // U+0080, U+07FF
      {"\xE0\xA0\x80\xEF\xBF\xBF", true},  // U+0800, U+FFFF
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xC1\xBF", false},                 // overlong
      {"\xE0\x9F\xBF", false},             // overlong
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},                     // stray continuation byte
      {"\xE2\x82", false},                 // cut at the end
      {"\xE2\x82x", false},                // cut inside
  };
  for (const auto& [in, ok] : cases) {
    EXPECT_EQ(utf8::valid(in), ok) << testing::PrintToString(std::string(in));
    EXPECT_EQ(utf8::lossy(in) == in, ok) << testing::PrintToString(std::string(in));
  }
}

TEST(Utf8Prefix, CutsOnCharacterBoundary) {
  EXPECT_EQ(utf8::prefix("abc", 5), "abc");
  EXPECT_EQ(utf8::prefix("ab\xC3\xA9", 3), "ab");
  EXPECT_EQ(utf8::prefix("ab\xC3\xA9", 4), "ab\xC3\xA9");
  EXPECT_EQ(utf8::prefix("\xE2\x82\xAC", 2), "");
  EXPECT_EQ(utf8::prefix("abc", 0), "");
}

TEST(Utf8Chars, CountAndCutWalkDamagedBytesOneByOne) {
  struct Case {
    std::string_view text;
    std::size_t chars;
    std::size_t max;
    std::string_view cut;
  };
  const Case cases[] = {
      {"", 0, 3, ""},
      {"abc", 3, 2, "ab"},
      {"\xC3\xA9t\xC3\xA9", 3, 1, "\xC3\xA9"},
      {"\xF0\x9F\x98\x80x", 2, 1, "\xF0\x9F\x98\x80"},
      {"\xFF\xC3", 2, 1, "\xFF"},          // each damaged byte stands for itself
      {"\xE2\x82x", 3, 2, "\xE2\x82"},      // a cut sequence is its bytes
      {"\xED\xA0\x80", 3, 3, "\xED\xA0\x80"},
      {"ab", 2, 9, "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::count(c.text), c.chars) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(utf8::cut(c.text, c.max), c.cut) << testing::PrintToString(std::string(c.text));
  }
}

TEST(Utf8NextChar, DecodesScalarsAndKeepsBadBytes) {
  const std::string_view text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC0\xAF\xFF";
  std::size_t pos = 0;
  const char32_t want[] = {U'A', U'\u00E9', U'\u20AC', U'\U0001F600', 0xC0, 0xAF, 0xFF};
  for (char32_t c : want) {
    ASSERT_LT(pos, text.size());
    EXPECT_EQ(utf8::next_char(text, pos), c);
  }
  EXPECT_EQ(pos, text.size());
}

TEST(Utf8Append, EncodesEveryLength) {
  for (char32_t cp : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string out;
    utf8::append(out, cp);
    ASSERT_TRUE(utf8::valid(out)) << static_cast<unsigned>(cp);
    std::size_t pos = 0;
    EXPECT_EQ(utf8::next_char(out, pos), cp);
    EXPECT_EQ(pos, out.size());
  }
}

TEST(Utf8WithoutControls, DropsC0DelAndC1AndKeepsEverythingElse) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"a\tb\nc\x01" "d\x1f", "abcd"},  // "\x01" "d": a hex escape would swallow the d
      {"x\x7Fy", "xy"},
      {"1\xC2\x80" "2\xC2\x9F" "3\xC2\xA0", "123\xC2\xA0"},  // U+0080, U+009F go; U+00A0 stays
      {"\xE2\x82\xAC ok", "\xE2\x82\xAC ok"},
      {"bad \xFF byte", "bad \xFF byte"},  // a broken byte is no control character
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8::without_controls(in), out) << in;
}

TEST(Utf8Alphanumeric, LettersAndNumbersOfEveryScriptButNotMarksOrPunctuation) {
  const std::pair<char32_t, bool> cases[] = {
      {U'a', true},   {U'Z', true},   {U'0', true},   {U'9', true},  {U'_', false},
      {U' ', false},  {U',', false},  {U'[', false},  {U'\0', false},
      {U'\u00E9', true},   // e with acute
      {U'\u00BD', true},   // one half (No)
      {U'\u00D7', false},  // multiplication sign
      {U'\u0416', true},   // Cyrillic Zhe
      {U'\u0663', true},   // Arabic-Indic digit three (Nd)
      {U'\u093E', true},   // Devanagari vowel sign aa (Other_Alphabetic)
      {U'\u0301', false},  // combining acute accent
      {U'\u2167', true},   // Roman numeral eight (Nl)
      {U'\u3000', false},  // ideographic space
      {U'\u4E2D', true},   // CJK ideograph
      {U'\uFF21', true},   // fullwidth A
      {U'\U0001F600', false},  // emoji
      {U'\U00020000', true},   // CJK extension B, first
      {U'\U0010FFFF', false},
  };
  for (const auto& [cp, want] : cases) EXPECT_EQ(utf8::is_alphanumeric(cp), want) << std::hex << std::uint32_t{cp};
}

}  // namespace
