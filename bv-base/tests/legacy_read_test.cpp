/*
 * Checks how atoi, atof and flag read loose text. The numeric readers skip leading white space,
 * take the longest valid prefix and give 0 when there is none; trailing text is no error. Out of
 * range, the integer reader wraps modulo 2^32, while the floating-point ones go to infinity or
 * zero.
 */
#include "bv_base/legacy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace legacy = bv_base::legacy;

TEST(LegacyAtoi, FollowsTheLegacyIntegerRule) {
  struct Case {
    const char* text;
    std::int32_t want;
  };
  const Case cases[] = {
      {"1500", 1500},     {" -42abc", -42},   {"+7", 7},      {"--7", 0},   {"", 0},
      {" \t\r\n ", 0},    {"3.9", 3},         {"1e3", 1},     {"12ms", 12}, {"-", 0},
      {"x12", 0},         {"\v\f9", 9},       {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(legacy::atoi(c.text), c.want) << c.text;
}

TEST(LegacyAtoi, WrapsThroughUnsigned32BitInsteadOfOverflowing) {
  EXPECT_EQ(legacy::atoi("4294967297"), 1);
  EXPECT_EQ(legacy::atoi("-4294967297"), -1);
  EXPECT_EQ(legacy::atoi("2147483648"), std::numeric_limits<std::int32_t>::min());
  // Forty digits: the value is the digits taken modulo 2^32, whatever their count.
  const std::string forty(40, '9');
  // 10^40 is a multiple of 2^32, so forty nines come to 2^32 - 1, which is -1 as a signed value;
  // with the minus sign the result is 1.
  std::uint32_t want = 0;
  for (char c : forty) want = want * 10u + static_cast<std::uint32_t>(c - '0');
  EXPECT_EQ(legacy::atoi(forty), static_cast<std::int32_t>(want));
  EXPECT_EQ(legacy::atoi("-" + forty), static_cast<std::int32_t>(0u - want));
}

TEST(LegacyAtof, TakesTheLongestNumericPrefix) {
  struct Case {
    const char* text;
    double want;
  };
  // An exponent counts only with digits after it, so 1e and 1e+ both read as 1. Hexadecimal, inf
  // and nan are not recognised: 0x10 stops after its first 0.
  const Case cases[] = {
      {"11.9", 11.9}, {"  -0.5xyz", -0.5}, {"+3", 3},   {".5", 0.5},   {"5.", 5},
      {"1e3", 1000},  {"1e", 1},           {"1e+", 1},  {"2E-2", 0.02}, {"word", 0},
      {"", 0},        {".", 0},            {"-", 0},    {"inf", 0},    {"nan", 0},
      {"0x10", 0},    {"1500ms", 1500},    {"1.2.3", 1.2},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(legacy::atof(c.text), c.want) << c.text;
}

TEST(LegacyAtof, OutOfRangeGivesInfinityOrZero) {
  EXPECT_EQ(legacy::atof("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(legacy::atof("-1e400"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(legacy::atof("1e-400"), 0.0);
  // A zero mantissa stays zero however large the exponent.
  EXPECT_EQ(legacy::atof("0e999999999999"), 0.0);
  EXPECT_EQ(legacy::atof_f32("1e40"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(legacy::atof_f32("-1e40"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(legacy::atof_f32("0.1"), 0.1f);
}

TEST(LegacyFlag, OnForTrueOrANonZeroNumber) {
  for (const char* on : {"true", " TRUE ", "True", "1", "-1", "0.5", "2"}) EXPECT_TRUE(legacy::flag(on)) << on;
  // True1 is neither the whole word true nor a number, and yes and on have no special meaning.
  for (const char* off : {"false", "0", "", "yes", "on", "True1", "0.0"}) EXPECT_FALSE(legacy::flag(off)) << off;
}
