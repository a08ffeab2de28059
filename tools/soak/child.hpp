// The programs of a soak run are started as child processes (see bv_base::testing::Child): their
// standard output and error go to one pipe the caller reads, their standard input is a pipe the
// caller may write to.
#pragma once

#include <string>

#include <bv_base/testing/child.hpp>

namespace bv_soak {

// A class of its own name, so the soak's headers can name it ahead.
class Child : public bv_base::testing::Child {};

// The program's own path (/proc/self/exe).
std::string self_path();
// Seconds on the monotonic clock.
double now_s();

}  // namespace bv_soak
