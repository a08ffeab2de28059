/*
 * Pins down the text rules of the legacy functions: number parsing, %g-style formatting,
 * case-blind comparison and player names. Literal cases give the expected results, and format_g is
 * also held against the C library's %.6g on generated doubles. Results are compared exactly, so a
 * change in rounding or exponent width shows up at once.
 */
#include "bv_base/legacy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Using-declarations, so that the C library's atof and atoi do not take part.
using bv_base::legacy::atof;
using bv_base::legacy::atoi;
using bv_base::legacy::f32_str;
using bv_base::legacy::format_g;
using bv_base::legacy::format_g_prec;
using bv_base::legacy::str_to_player_name;
using bv_base::legacy::stricmp;

TEST(LegacyAtof, ReadsTheNumericPrefix) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"", 0},       {"   ", 0},    {"\t\n 7", 7},  {"-", 0},       {"+", 0},
      {".", 0},      {"-.", 0},     {".5", 0.5},    {"-.5", -0.5},  {"+.5", 0.5},
      {"5.", 5},     {"1e", 1},     {"1e+", 1},     {"1E+5", 1e5},  {"+-1", 0},
      {"12abc", 12}, {"1,5", 1},    {"0x10", 0},    {"inf", 0},     {"nan", 0},
      {"2.5e-3x", 0.0025},          {"\v\f\r3", 3}, {"1e-2e3", 0.01},
  };
  for (const auto& c : cases) EXPECT_EQ(atof(c.text), c.value) << '"' << c.text << '"';
}

TEST(LegacyAtof, EdgesOfTheRange) {
  EXPECT_EQ(atof("1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(atof("-1e999"), -std::numeric_limits<double>::infinity());
  // The exponent does not fit a signed 64-bit integer, yet it has to give infinity rather than
  // wrap to a small number.
  EXPECT_EQ(atof("0.0001e99999999999999999999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(atof("1e-999"), 0.0);
  // -0.0 equals 0.0, so the sign needs a check of its own.
  EXPECT_TRUE(std::signbit(atof("-1e-999")));
  EXPECT_EQ(atof("4.9406564584124654e-324"), std::numeric_limits<double>::denorm_min());
  const double neg_zero = atof("-0");
  EXPECT_EQ(neg_zero, 0.0);
  EXPECT_TRUE(std::signbit(neg_zero));
  // A no-break space is not white space.
  EXPECT_EQ(atof("\xC2\xA0" "5"), 0.0);
  // Correct rounding, ties to even.
  EXPECT_EQ(atof("9007199254740993"), 9007199254740992.0);
  EXPECT_EQ(atof("0.1"), 0.1);
}

TEST(LegacyAtoi, WrapsThroughUnsigned32Bits) {
  EXPECT_EQ(atoi(" -42abc"), -42);
  EXPECT_EQ(atoi("+7"), 7);
  EXPECT_EQ(atoi("--7"), 0);
  EXPECT_EQ(atoi("4294967297"), 1);
  EXPECT_EQ(atoi("2147483648"), INT32_MIN);
  EXPECT_EQ(atoi("-2147483648"), INT32_MIN);
  EXPECT_EQ(atoi("12ms"), 12);
  EXPECT_EQ(atoi("1e3"), 1);
  EXPECT_EQ(atoi("3.9"), 3);
  EXPECT_EQ(atoi(""), 0);
  EXPECT_EQ(atoi(" \t"), 0);
  EXPECT_EQ(atoi("x5"), 0);
}

// Six significant digits without trailing zeros; the exponent form starts when the decimal
// exponent is below -4 or reaches 6. That exponent is taken after rounding: 999999.5 rounds to
// 1000000 and so prints as 1e+006. Of the ties, 1.234565 keeps the even 6 and 1.234575 goes up to
// the even 8.
TEST(LegacyFormatG, FollowsTheLegacyTable) {
  struct Case {
    double value;
    const char* text;
  };
  // The sign bit of a NaN picks its spelling: 1.#QNAN without it, -1.#IND with it.
  const Case cases[] = {
      {0.1, "0.1"},
      {100, "100"},
      {123456, "123456"},
      {1234567, "1.23457e+006"},
      {1000000, "1e+006"},
      {999999.5, "1e+006"},
      {0.0001, "0.0001"},
      {0.00001, "1e-005"},
      {0.000123456789, "0.000123457"},
      {-2.5, "-2.5"},
      {1e300, "1e+300"},
      {2.5e-7, "2.5e-007"},
      {1.5e10, "1.5e+010"},
      {100000, "100000"},
      {9.9999996, "10"},
      {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
      {-0.0, "-0"},
      {0.0, "0"},
      {std::numeric_limits<double>::infinity(), "1.#INF"},
      {-std::numeric_limits<double>::infinity(), "-1.#INF"},
      {std::numeric_limits<double>::quiet_NaN(), "1.#QNAN"},
      {-std::numeric_limits<double>::quiet_NaN(), "-1.#IND"},
      // Exact ties round to even.
      {1234565, "1.23456e+006"},
      {1234575, "1.23458e+006"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_g(c.value), c.text) << c.value;
}

TEST(LegacyFormatG, PrecisionZeroCountsAsOne) {
  EXPECT_EQ(format_g_prec(0, 2.5), format_g_prec(1, 2.5));
  EXPECT_EQ(format_g_prec(1, 2.5), "2");
  // 35 lies halfway between 30 and 40 and goes to the even 4. Its decimal exponent 1 is not below
  // the precision 1, which forces the exponent form.
  EXPECT_EQ(format_g_prec(1, 35), "4e+001");
  // Huge precisions print the exact binary value, without trailing zeros.
  EXPECT_EQ(format_g_prec(4000000000u, 0.5), "0.5");
}

// The C library prints two-digit exponents; ours always has at least three.
std::string normalise_exponent(std::string text) {
  const auto e = text.find('e');
  if (e == std::string::npos) return text;
  // e + 2 steps over the letter and the sign: 1e+06 becomes 1e+006, while 1e+300 stays as it is.
  std::string digits = text.substr(e + 2);
  while (digits.size() > 3 && digits.front() == '0') digits.erase(0, 1);
  while (digits.size() < 3) digits.insert(0, "0");
  return text.substr(0, e + 2) + digits;
}

TEST(LegacyFormatG, MatchesTheCLibraryOnRandomDoubles) {
  std::mt19937_64 gen(20261214);
  std::uniform_real_distribution<double> moderate(-1e7, 1e7);
  char buf[64];
  // Counts every mismatch but reports only the first five, as one broken rule could otherwise
  // print a flood of messages.
  int mismatches = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    double v = 0;
    switch (i % 3) {
      case 0: {  // any finite bit pattern
        const uint64_t bits = gen();
        std::memcpy(&v, &bits, sizeof v);
        // The C library spells infinity and NaN differently, so the table above covers those. The
        // continue skips the whole turn, not just the switch.
        if (!std::isfinite(v)) continue;
        break;
      }
      case 1:
        v = moderate(gen);
        break;
      default:  // short decimals, which hit rounding ties and carries
        // Whole numbers from -10000000 to 10000000, divided by a power of ten from 1 to 10^11.
        v = static_cast<double>(static_cast<int64_t>(gen() % 20'000'001) - 10'000'000) /
            std::pow(10.0, static_cast<double>(gen() % 12));
        break;
    }
    std::snprintf(buf, sizeof buf, "%.6g", v);
    const std::string ours = format_g(v);
    if (ours != normalise_exponent(buf) && ++mismatches <= 5) {
      ADD_FAILURE() << "value " << v << ": ours " << ours << ", C " << buf;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(LegacyF32Str, RoundsToSinglePrecisionFirst) {
  EXPECT_EQ(f32_str(0.1), "0.1");
  EXPECT_EQ(f32_str(16777217.0), "1.67772e+007");
  // 1e39 is finite as a double; only the step to float makes it infinite.
  EXPECT_EQ(f32_str(1e39), "1.#INF");
  EXPECT_EQ(f32_str(-1e39), "-1.#INF");
  EXPECT_EQ(f32_str(3.4028235e38), "3.40282e+038");
}

TEST(LegacyStricmp, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(stricmp("Tank", "tank"), 0);
  EXPECT_EQ(stricmp("abc", "ABD"), -1);
  EXPECT_EQ(stricmp("tank", "tanks"), -1);
  EXPECT_EQ(stricmp("tanks", "tank"), 1);
  EXPECT_EQ(stricmp("", ""), 0);
  // Shows that letters fold to lower case: _ is 0x5F, below a (0x61) but above A (0x41).
  EXPECT_EQ(stricmp("_", "A"), -1);
  EXPECT_EQ(stricmp("\xC3\x89", "\xC3\xA9"), -1);  // É against é
  EXPECT_EQ(stricmp("\xE2\x82\xAC", "\xC3\xBF"), 1);  // by code point, not by byte count
}

// Underscores are trimmed and merged like spaces. Trimming the end follows the cut to 16
// characters: abcdefghijklmno_p loses its p and then the separator left at the end. A space that
// comes first only because the apostrophe before it was dropped stays.
TEST(LegacyPlayerName, CleansNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  __Bob__  ", "Bob"},
      {"a  b", "a b"},
      {"a _ b", "a b"},
      {"it's", "its"},
      {"a\tb", "ab"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOP"},
      {"abcdefghijklmno_p", "abcdefghijklmno"},
      {"'  x", " x"},
      {"___", ""},
      {"", ""},
      {"J\xC3\xB6rg.,`", "J\xC3\xB6rg"},
  };
  for (const auto& c : cases) EXPECT_EQ(str_to_player_name(c.in), c.out) << '"' << c.in << '"';
  // Sixteen characters, not sixteen bytes.
  EXPECT_EQ(str_to_player_name(std::string(20 * 2, '\0').replace(0, 40, std::string(20, 'x'))),
            std::string(16, 'x'));
  std::string umlauts;
  for (int i = 0; i < 20; ++i) umlauts += "\xC3\xA4";
  // Twenty two-byte characters cut to 16 make 32 bytes.
  EXPECT_EQ(str_to_player_name(umlauts).size(), 32u);
}

}  // namespace
