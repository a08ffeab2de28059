// The one way to stop the program on a broken invariant.
#pragma once

#include <string_view>

namespace bv_base {

// Prints "fatal: <message>" to the standard error stream and aborts. For programming errors
// only; bad input is reported as an error value instead.
[[noreturn]] void fatal(std::string_view message);

}  // namespace bv_base
