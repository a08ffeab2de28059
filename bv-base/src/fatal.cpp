#include "bv_base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace bv_base {

void fatal(std::string_view message) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace bv_base
