/*
 * Runs fatal() in a death-test child and matches its error output.
 */
#include "bv_base/fatal.hpp"

#include <gtest/gtest.h>

TEST(FatalDeathTest, PrintsTheMessageAndAborts) {
  EXPECT_DEATH(bv_base::fatal("broken invariant"), "fatal: broken invariant");
}
