/*
 * Checks two ways of cutting a line into words: at white space alone, and with double quotes
 * holding words together.
 */
#include "bv_base/words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

namespace text = bv_base::text;

TEST(TextWords, SplitsAtWhiteSpace) {
  using Views = std::vector<std::string_view>;
  EXPECT_EQ(text::words(" a\tbc \n d "), (Views{"a", "bc", "d"}));
  EXPECT_EQ(text::words("\"a b\""), (Views{"\"a", "b\""}));
  EXPECT_EQ(text::words(" \t"), Views{});
}

TEST(TextSplitWords, QuotesGroupWords) {
  using Words = std::vector<std::string>;
  // A quoted empty word counts, a backslash stays unless it escapes a quote, and an unclosed quote
  // runs to the end.
  EXPECT_EQ(text::split_words("  a \"b c\" \"\" d\\e \"x\\\"y\" \"open end"),
            (Words{"a", "b c", "", "d\\e", "x\"y", "open end"}));
  EXPECT_EQ(text::split_words(" \t"), Words{});
}

}  // namespace
