#include "bv_base/processors.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(Processors, CountsTheAffinityMaskNotTheMachine) {
  cpu_set_t own;
  CPU_ZERO(&own);
  ASSERT_EQ(::sched_getaffinity(0, sizeof(own), &own), 0);
  EXPECT_EQ(bv_base::processors::available(), static_cast<unsigned>(CPU_COUNT(&own)));
  EXPECT_LE(bv_base::processors::available(), std::max(1u, std::thread::hardware_concurrency()));

  // Pinned to one processor of its mask (as `taskset -c N` would), the thread sees one.
  int first = 0;
  while (!CPU_ISSET(first, &own)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
  const unsigned pinned = bv_base::processors::available();
  ASSERT_EQ(::sched_setaffinity(0, sizeof(own), &own), 0);
  EXPECT_EQ(pinned, 1u);
}

}  // namespace
