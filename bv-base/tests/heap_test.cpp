#include <malloc.h>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "bv_base/heap.hpp"

namespace {

// Whether a fresh 8 MiB block was mapped on its own rather than taken from the heap.
bool mapped_on_its_own() {
  const auto before = ::mallinfo2().hblks;
  void* block = std::malloc(8 << 20);
  const bool mapped = ::mallinfo2().hblks > before;
  std::free(block);
  return mapped;
}

// Large blocks come from the heap while any keeper lives, nested ones included, and are mapped
// on their own again once the last one is gone.
TEST(KeepFreed, LargeBlocksComeFromTheHeapUntilTheLastKeeperGoes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has no thresholds to set";
#endif
  std::optional<bv_base::heap::KeepFreed> outer(std::in_place);
  EXPECT_FALSE(mapped_on_its_own());
  {
    bv_base::heap::KeepFreed inner;
    EXPECT_FALSE(mapped_on_its_own());
  }
  EXPECT_FALSE(mapped_on_its_own()) << "the outer keeper still lives";
  outer.reset();
  EXPECT_TRUE(mapped_on_its_own());
}

}  // namespace
