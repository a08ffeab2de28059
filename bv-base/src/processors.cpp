#include "bv_base/processors.hpp"

#include <sched.h>

#include <thread>

namespace bv_base::processors {

unsigned available() noexcept {
  // A mask of CPU_SETSIZE (1024) processors; on a machine with more the call fails and the
  // online count stands in.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}

}  // namespace bv_base::processors
