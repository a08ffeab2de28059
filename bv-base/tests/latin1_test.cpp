/*
 * Converts between Latin-1 bytes and UTF-8 text in both directions. latin1() takes all 256 byte
 * values; to_latin1() returns an optional that is empty when a character lies above U+00FF or the
 * UTF-8 is malformed.
 */
#include "bv_base/text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bv_base::text::latin1;
using bv_base::text::to_latin1;

TEST(Latin1, EveryByteBecomesOneCharacter) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::string text = latin1(all);
  // 128 ASCII bytes plus 128 two-byte sequences.
  EXPECT_EQ(text.size(), 128u + 2u * 128u);
  EXPECT_EQ(to_latin1(text), std::string(all.begin(), all.end()));
  EXPECT_EQ(latin1(std::string_view("\xE9\xFC")), "é" "ü");
  EXPECT_EQ(latin1(std::string_view("")), "");
}

TEST(Latin1, EncodingRefusesCharactersAboveFF) {
  EXPECT_EQ(to_latin1("h\u00FFllo"), std::string("h\xFFllo"));
  // U+0100 is the first code point that no longer fits in one byte.
  EXPECT_EQ(to_latin1("\u0100"), std::nullopt);
  EXPECT_EQ(to_latin1("\u20AC"), std::nullopt);
  EXPECT_EQ(to_latin1("\xC3"), std::nullopt);  // cut sequence
  EXPECT_EQ(to_latin1("\x80"), std::nullopt);  // stray continuation byte
}

}  // namespace
