#include "bv_base/heap.hpp"

#include <malloc.h>

#include <limits>
#include <mutex>

namespace bv_base::heap {

namespace {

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

void release_free() { ::malloc_trim(0); }

KeepFreed::~KeepFreed() {
  Holders& h = holders();
  std::lock_guard lock(h.mutex);
  if (--h.count > 0) return;
  // Setting a threshold turns off the library's own rule, which raises both as large blocks are
  // freed (the mapping threshold up to kKeptBelow, trimming at twice it). Setting the defaults
  // back would map, fault in and zero every block above 128 KiB anew for the rest of the
  // process, a game's frames included; so both stay where that rule ends, and what is free now
  // goes back to the system.
  ::mallopt(M_TRIM_THRESHOLD, 2 * kKeptBelow);
  release_free();
}

}  // namespace bv_base::heap
