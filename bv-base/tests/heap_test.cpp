#include <malloc.h>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "bv_base/heap.hpp"

namespace {

// Whether a fresh block of `bytes` was mapped on its own rather than taken from the heap.
bool mapped_on_its_own(std::size_t bytes = 8 << 20) {
  const auto before = ::mallinfo2().hblks;
  void* block = std::malloc(bytes);
  const bool mapped = ::mallinfo2().hblks > before;
  std::free(block);
  return mapped;
}

// Large blocks come from the heap while any keeper lives, nested ones included, and still do
// once the last one is gone: setting the library's 128 KiB default back would map every large
// block anew for the rest of the process. Blocks of kKeptBelow and more are always mapped.
TEST(KeepFreed, LargeBlocksComeFromTheHeapWhileKeptAndAfter) {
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
  EXPECT_TRUE(mapped_on_its_own(std::size_t{bv_base::heap::kKeptBelow} + (1 << 20)));
  outer.reset();
  EXPECT_FALSE(mapped_on_its_own());
  EXPECT_TRUE(mapped_on_its_own(std::size_t{bv_base::heap::kKeptBelow} + (1 << 20)));
}

}  // namespace
