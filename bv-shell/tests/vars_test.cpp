/*
 * Pins down the observable behavior of the variable store and its text helpers through small
 * tables and short edit sequences. A `VarValue` holds an integer, a float or a text and converts
 * to text or to a number; a `VarFile` keeps such values under keys in insertion order. The word
 * and escape helpers work on plain strings, without a store. Each test builds its own data, so the
 * tests share no state and can run in any order.
 */
#include "bv_shell/vars.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace bv_shell::vars {
namespace {

// Floats keep six significant digits and a three-digit exponent: 999999.5 rounds up to 1000000,
// which needs a seventh digit and so becomes "1e+006". 0.0001 is still written plainly, while 2e-5
// gets an exponent. The sign of a NaN selects between two texts.
TEST(VarValueText, NumbersAndTextsHaveTheirLegacyForms) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<VarValue, const char*> cases[] = {
      {VarValue::Int(-7), "-7"},
      {VarValue::Int(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      {VarValue::Float(0.5f), "0.5"},
      {VarValue::Float(0.8f), "0.8"},
      {VarValue::Float(1e7f), "1e+007"},
      {VarValue::Float(2e-5f), "2e-005"},
      {VarValue::Float(1234567.0f), "1.23457e+006"},
      {VarValue::Float(999999.5f), "1e+006"},
      {VarValue::Float(28100.0f), "28100"},
      {VarValue::Float(0.0001f), "0.0001"},
      {VarValue::Float(-0.0f), "-0"},
      {VarValue::Float(inf), "1.#INF"},
      {VarValue::Float(-inf), "-1.#INF"},
      {VarValue::Float(nan), "1.#QNAN"},
      {VarValue::Float(-nan), "-1.#IND"},
      {VarValue::Str("007"), "007"},
      {VarValue::Str(""), ""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value.as_string(), text);
}

// Leading blanks are skipped and reading stops at the first character that cannot continue the
// number, so " 12abc" gives 12. Text without a number and an absent key both give 0.
TEST(VarValueNumber, TextsReadThroughAtof) {
  EXPECT_EQ(VarValue::Int(-3).number(), -3.0);
  EXPECT_EQ(VarValue::Float(0.25f).number(), 0.25);
  EXPECT_EQ(VarValue::Str(" 12abc").number(), 12.0);
  EXPECT_EQ(VarValue::Str("abc").number(), 0.0);
  EXPECT_EQ(VarFile().number("absent"), 0.0);
}

TEST(VarFileKeys, MatchAsciiCaseInsensitivelyAndKeepTheFirstSpelling) {
  VarFile f;
  f.set_value("video.max_fps", VarValue::Str("60"));
  f.set_value("audio.sound_volume", VarValue::Str("1"));
  // Replaces the value in place, type included, while position and spelling stay those of the
  // first insertion.
  f.set_value("VIDEO.MAX_FPS", VarValue::Int(30));
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f.entries()[0].first, "video.max_fps");
  EXPECT_EQ(f.entries()[0].second, VarValue::Int(30));
  EXPECT_EQ(f.get("Video.Max_Fps"), "30");

  f.set_value("NEW.KEY", VarValue::Str("x"));
  EXPECT_EQ(f.entries()[2].first, "NEW.KEY");  // no folding at this level

  // Only ASCII letters fold: "ä" and "Ä" are different keys.
  f.set_value("name.\xC3\xA4", VarValue::Str("small"));
  // The two letters differ only in their last byte, A4 against 84, the same 0x20 gap as between
  // ASCII cases, so folding that bit on every byte would merge the keys.
  f.set_value("name.\xC3\x84", VarValue::Str("capital"));
  EXPECT_EQ(f.size(), 5u);
  EXPECT_EQ(f.get("NAME.\xC3\xA4"), "small");
  EXPECT_FALSE(f.index("video.max_fp"));
  EXPECT_FALSE(VarFile().index(""));
}

TEST(VarFileKeys, AbsentAndEmptyBothGetTheEmptyText) {
  VarFile f;
  f.set_value("a", VarValue::Str(""));
  EXPECT_EQ(f.get("a"), "");
  EXPECT_EQ(f.get("b"), "");
  // Only `index` tells a stored empty text from a missing key.
  EXPECT_TRUE(f.index("a"));
  EXPECT_FALSE(f.index("b"));
}

TEST(VarFileRemove, ClosesTheGapAndKeepsTheOrder) {
  VarFile f;
  for (const char* k : {"a", "b", "c", "d"}) f.set_value(k, VarValue::Str(k));
  f.remove("B");
  f.remove("absent");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f.entries()[0].first, "a");
  EXPECT_EQ(f.entries()[1].first, "c");
  EXPECT_EQ(f.entries()[2].first, "d");
  // A removed key loses its old place, so setting it again appends it.
  f.set_value("b", VarValue::Str("again"));
  EXPECT_EQ(f.entries()[3].first, "b");
}

// Each separator ends a word, even an empty one, and text left after the last separator adds one
// more: "a  b" has 3 words, "a b " only 2.
TEST(Words, CountAndCutAtSpaceTabAndLineFeed) {
  const std::pair<std::string, std::size_t> counts[] = {
      {"", 0},   {" ", 1},       {"a b", 2},    {"a  b", 3}, {"a b ", 2},
      {" a", 2}, {"a\tb\nc", 3}, {"a\r\nb", 2},  // carriage return stays inside the first word
  };
  for (const auto& [text, n] : counts) EXPECT_EQ(word_count(text), n) << text;

  // Indexes start at 0, and an index past the end gives the same empty text as an empty word.
  const struct {
    const char* text;
    std::size_t index;
    const char* word;
  } words[] = {
      {"800 600 32", 1, "600"},
      {"800 600 32", 2, "32"},
      {"800 600 32", 3, ""},
      {"a  b", 1, ""},
      {"a  b", 2, "b"},
      {"a", 1, ""},
      {"", 0, ""},
      {"a\r\tb", 0, "a\r"},
  };
  for (const auto& w : words)
    EXPECT_EQ(get_word(w.text, w.index), w.word) << w.text << " " << w.index;
}

// `\x` takes exactly two characters and yields a code point in UTF-8, so E9 becomes two bytes; if
// they don't read as a number, only the backslash goes. `\c` digits are not a fixed offset: 0
// gives 2, but 9 gives 15.
TEST(CollapseEscape, ResolvesTheScriptEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\\", "a\\"},
      {"\\q", "q"},
      {"\\\\", "\\"},
      {"\\\"", "\""},
      {"\\n\\r\\t", "\n\r\t"},
      {"\\x4", "x4"},
      {"\\x41B", "AB"},
      {"\\xe9", "\xC3\xA9"},
      {"\\x+9", "\t"},
      {"\\xg1", "xg1"},
      {"\\x00", std::string(1, '\0')},
      {"\\c5", "\x07"},
      {"\\c0\\c9", "\x02\x0F"},
      {"\\cx", "cx"},
      {"\\c", "c"},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(collapse_escape(in), out) << in;
}

}  // namespace
}  // namespace bv_shell::vars
