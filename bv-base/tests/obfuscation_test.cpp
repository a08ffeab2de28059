/*
 * Checks the reversible text scrambler and the helper that interleaves a text from both ends.
 * strfrip takes the key and then the text and yields upper-case hex digits; strfrap_decode takes
 * the same key and gives the text back, or no value when the key or the digits don't fit. The
 * tests pair the two calls, then vary one side at a time: key, length, single digits, letter case
 * and characters outside Latin-1.
 */
#include "bv_base/obfuscation.hpp"

#include "bv_base/text.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

namespace {

using namespace bv_base::obfuscation;

TEST(Scrambler, RoundTripsLatin1Texts) {
  std::mt19937 gen(7);
  for (int i = 0; i < 300; ++i) {
    // Lengths run from 0 to 39 here and from 0 to 11 for the key, so empty texts and empty keys
    // also come up.
    std::string bytes(gen() % 40, '\0');
    for (char& c : bytes) c = static_cast<char>(1 + gen() % 255);  // no NUL
    std::string key(gen() % 12, '\0');
    for (char& c : key) c = static_cast<char>(1 + gen() % 255);
    const std::string text = bv_base::text::latin1(bytes);
    const std::string k = bv_base::text::latin1(key);
    const std::string scrambled = strfrip(k, text);
    // The size counts characters, not UTF-8 bytes, so it is taken from bytes and key rather than
    // text and k. Each character gives two digits and two more bytes are added: 5 characters with
    // a 1-character key make 2 * (5 + 1 + 2) = 16 digits.
    ASSERT_EQ(scrambled.size(), 2 * (bytes.size() + key.size() + 2));
    ASSERT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    const auto back = strfrap_decode(k, scrambled);
    ASSERT_TRUE(back.has_value()) << i;
    EXPECT_EQ(*back, text);
  }
}

TEST(Scrambler, EmptyKeyAndEmptyTextWork) {
  EXPECT_EQ(strfrip("", "").size(), 4u);
  EXPECT_EQ(strfrap_decode("", strfrip("", "")), std::string());
  EXPECT_EQ(strfrap_decode("", strfrip("", "kills=12")), std::string("kills=12"));
}

TEST(Scrambler, RefusesOtherKeys) {
  const std::string scrambled = strfrip("scores", "Alice 1200");
  EXPECT_FALSE(strfrap_decode("Scores", scrambled).has_value());
  EXPECT_FALSE(strfrap_decode("score", scrambled).has_value());
  EXPECT_FALSE(strfrap_decode("scoresx", scrambled).has_value());
  EXPECT_FALSE(strfrap_decode("", scrambled).has_value());
}

TEST(Scrambler, RefusesTruncationAndEditsButIgnoresTrailingText) {
  const std::string key = "player";
  const std::string scrambled = strfrip(key, "wins 3 losses 5");
  // Cut by two characters anywhere in the key and terminator part.
  for (std::size_t cut = 2; cut <= 2 * (key.size() + 1); cut += 2) {
    EXPECT_FALSE(strfrap_decode(key, scrambled.substr(0, scrambled.size() - cut)).has_value())
        << cut;
  }
  // An odd cut leaves half a byte at the end.
  EXPECT_FALSE(strfrap_decode(key, scrambled.substr(0, scrambled.size() - 1)).has_value());
  EXPECT_FALSE(strfrap_decode(key, "").has_value());
  std::string edited = scrambled;
  // Digit 4 is the high half of the third byte. Decoding may fail or give another text; only the
  // original text would be wrong.
  edited[4] = edited[4] == '0' ? '1' : '0';
  EXPECT_NE(strfrap_decode(key, edited), std::optional<std::string>("wins 3 losses 5"));
  EXPECT_EQ(strfrap_decode(key, scrambled + "trailing junk"), std::string("wins 3 losses 5"));
  // Lower-case digits read like upper-case ones.
  std::string lower = scrambled;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(strfrap_decode(key, lower), std::string("wins 3 losses 5"));
}

TEST(Scrambler, TextWithNulDoesNotDecode) {
  // The explicit length keeps the NUL inside the text; without it the string would end after "ab".
  const std::string text("ab\0cd", 5);
  EXPECT_EQ(strfrip("k", text).size(), 2u * (5 + 1 + 2));
  EXPECT_FALSE(strfrap_decode("k", strfrip("k", text)).has_value());
}

TEST(Scrambler, CharactersAboveLatin1LoseTheirHighBits) {
  // U+0141 (Ł) becomes byte 0x41 ('A'); the decoded text shows the cut character.
  EXPECT_EQ(strfrap_decode("k", strfrip("k", "\xC5\x81x")), std::string("Ax"));
  EXPECT_EQ(strfrip("\xC5\x81", "t"), strfrip("A", "t"));
  // The literal is split because b is a hex digit and would otherwise join the escape.
  EXPECT_EQ(strswiz("\xC5\x81" "b", "2"), std::string("bA"));
}

TEST(Scrambler, StrswizInterleavesFromBothEnds) {
  // Characters are taken last, first, second last, second: f, a, e, b. The second argument is the
  // number of characters to give, read from its leading digits and capped at the text's length.
  EXPECT_EQ(strswiz("abcdef", "4"), "faeb");
  EXPECT_EQ(strswiz("abcdef", "6"), "faebdc");
  EXPECT_EQ(strswiz("abcdef", "10"), "faebdc");
  EXPECT_EQ(strswiz("abcdef", "0"), "");
  EXPECT_EQ(strswiz("abcdef", "-3"), "");
  EXPECT_EQ(strswiz("abcdef", ""), "");
  EXPECT_EQ(strswiz("abcdef", "3x"), "fae");
  EXPECT_EQ(strswiz("abcdef", " +5"), "faebd");
  // A stray byte counts as its own character; é stays one character.
  EXPECT_EQ(strswiz("\xE9t\xC3\xA9", "3"), "\xC3\xA9\xC3\xA9t");
}

}  // namespace
