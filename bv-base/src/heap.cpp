#include "bv_base/heap.hpp"

#include <malloc.h>

#include <limits>
#include <mutex>

namespace bv_base::heap {

namespace {

// The C library's defaults for both thresholds.
constexpr int kDefaultThreshold = 128 * 1024;

struct Holders {
  std::mutex mutex;
  int count = 0;
};

Holders& holders() {
  static Holders h;
  return h;
}

}  // namespace

KeepFreed::KeepFreed() {
  Holders& h = holders();
  std::lock_guard lock(h.mutex);
  if (h.count++ > 0) return;
  ::mallopt(M_MMAP_THRESHOLD, kKeptBelow);
  // Free room at the top of a heap is not handed back while kept.
  ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

KeepFreed::~KeepFreed() {
  Holders& h = holders();
  std::lock_guard lock(h.mutex);
  if (--h.count > 0) return;
  ::mallopt(M_MMAP_THRESHOLD, kDefaultThreshold);
  ::mallopt(M_TRIM_THRESHOLD, kDefaultThreshold);
  ::malloc_trim(0);
}

}  // namespace bv_base::heap
