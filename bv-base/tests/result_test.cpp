/*
 * Checks BV_TRY, which hands over the value of an expected or returns its error from the enclosing
 * function. Small helpers that can fail are chained, and counters passed by reference show how far
 * the chain ran and how often an expression was evaluated.
 */
#include "bv_base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Result = tl::expected<int, std::string>;

[[nodiscard]] Result parse_digit(char c) {
  if (c < '0' || c > '9') return tl::unexpected(std::string("not a digit: ") + c);
  return c - '0';
}

[[nodiscard]] tl::expected<void, std::string> check(bool ok) {
  if (!ok) return tl::unexpected(std::string("check failed"));
  return {};
}

// Two digits and a check; every step propagates its own error.
[[nodiscard]] Result two_digits(const char* s, bool ok, int& evaluated) {
  const int tens = BV_TRY(parse_digit(s[0]));
  ++evaluated;
  const int ones = BV_TRY(parse_digit(s[1]));
  ++evaluated;
  // An expected without a value works as a plain statement; only its error matters.
  BV_TRY(check(ok));
  ++evaluated;
  return tens * 10 + ones;
}

TEST(ResultTry, PropagatesTheFirstErrorAndStopsThere) {
  struct Case {
    const char* text;
    bool ok;
    Result want;
    int steps;
  };
  // The last number is how many steps finished: "4y" passes the tens, fails on the ones and leaves
  // the counter at 1.
  const Case cases[] = {
      {"42", true, 42, 3},
      {"x2", true, tl::unexpected(std::string("not a digit: x")), 0},
      {"4y", true, tl::unexpected(std::string("not a digit: y")), 1},
      {"42", false, tl::unexpected(std::string("check failed")), 2},
  };
  for (const auto& c : cases) {
    int steps = 0;
    EXPECT_EQ(two_digits(c.text, c.ok, steps), c.want) << c.text;
    EXPECT_EQ(steps, c.steps) << c.text;
  }
}

[[nodiscard]] tl::expected<std::unique_ptr<int>, std::string> boxed(int v) { return std::make_unique<int>(v); }

[[nodiscard]] tl::expected<int, std::string> unbox_twice(int& calls) {
  // The count would reach 2 if the macro evaluated its argument once for the test and again for
  // the value.
  auto make = [&] {
    ++calls;
    return boxed(7);
  };
  std::unique_ptr<int> p = BV_TRY(make());  // move-only values move out; expr runs once
  return *p;
}

TEST(ResultTry, MovesTheValueOutAndEvaluatesOnce) {
  int calls = 0;
  EXPECT_EQ(unbox_twice(calls), 7);
  EXPECT_EQ(calls, 1);
}

}  // namespace
