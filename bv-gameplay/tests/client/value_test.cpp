/*
 * Pins how client values convert between integer, float and text, including the limits on how much
 * text is read. Each case calls a conversion directly and compares exactly, so expected values
 * that pass through float are rounded to float first.
 */
#include "bv_gameplay/client/value.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace bv_gameplay::client::value;

TEST(ClientValue, FloatOfEachVariant) {
  struct Case {
    const char* name;
    Val val;
    double want;
  };
  // The bits of -1 read unsigned give 4294967295, and the nearest float is 4294967296. For text,
  // 254 zeros and a "1" make 255 bytes and still count; one more byte makes the result 0.
  const Case cases[] = {
      {"int 7", Val::Int(7), 7.0},
      {"int -1 reads its bits unsigned, at float precision", Val::Int(-1), 4294967296.0},
      {"float", Val::Float(0.1f), static_cast<double>(0.1f)},
      {"text with trailing letters", Val::Text("2.5abc"), 2.5},
      {"text of letters", Val::Text("abc"), 0.0},
      {"text rounds to float", Val::Text("0.1"), static_cast<double>(0.1f)},
      {"text of 255 bytes", Val::Text(std::string(254, '0') + "1"), 1.0},
      {"text of 256 digits", Val::Text(std::string(255, '0') + "1"), 0.0},
      {"never set", Val(), 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.val.float_(), c.want) << c.name;
}

TEST(ClientValue, StringOfEachVariant) {
  EXPECT_EQ(Val::Int(-1).string(), "-1");
  EXPECT_EQ(Val::Int(INT32_MIN).string(), "-2147483648");
  EXPECT_EQ(Val::Float(0.5f).string(), "0.5");
  EXPECT_EQ(Val::Float(4500.0f).string(), "4500");
  EXPECT_EQ(Val::Text("a b").string(), "a b");
  EXPECT_EQ(Val().string(), "");
  // A value that was never set still has a definite index.
  EXPECT_EQ(Val().index(), 2u);
}

TEST(ClientValue, LuReadsLikeAtoiWithLengthLimit) {
  struct Case {
    std::string text;
    std::int32_t want;
  };
  // Values wrap modulo 2^32, so 2147483648 lands on INT32_MIN. Leading spaces count towards the
  // 255 bytes.
  const Case cases[] = {
      {"  -42abc", -42},
      {"+", 0},
      {"-", 0},
      {"  ", 0},
      {"", 0},
      {"\t\n\v\f\r 7", 7},
      {"4294967296", 0},  // wraps
      {"2147483648", INT32_MIN},
      {"x12", 0},
      {std::string(254, ' ') + "9", 9},
      {std::string(255, ' ') + "9", 0},  // above 255 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(lu(c.text), c.want) << '"' << c.text << '"';
}

TEST(ClientValue, SfHasNoLimitAndNoRounding) {
  EXPECT_EQ(sf(std::string(300, '0') + "5"), 5.0);
  EXPECT_EQ(sf("0.1"), 0.1);
  EXPECT_EQ(lf("0.1"), static_cast<double>(0.1f));
  EXPECT_EQ(fs(0.5), "0.5");
  EXPECT_EQ(fs(-1.0), "-1");
}
