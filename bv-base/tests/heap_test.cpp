#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>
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

// The process's resident memory in bytes, from the kernel's account.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Memory freed in the middle of the heap, below a block still in use, is not handed back by
// the allocator on its own; release_free hands it back. 64 MiB of small blocks, touched, are
// freed under one that stays.
TEST(ReleaseFree, FreedMemoryBelowALiveBlockLeavesTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory by its own rules";
#endif
  constexpr std::size_t kBlock = 64 << 10, kBlocks = 1024;
  std::vector<void*> blocks;
  blocks.reserve(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    auto* block = static_cast<unsigned char*>(std::malloc(kBlock));
    ASSERT_NE(block, nullptr);
    for (std::size_t at = 0; at < kBlock; at += 4096) block[at] = 1;
    blocks.push_back(block);
  }
  void* pin = std::malloc(kBlock);
  for (void* block : blocks) std::free(block);
  const std::size_t freed = resident_bytes();
  bv_base::heap::release_free();
  const std::size_t released = resident_bytes();
  std::free(pin);
  EXPECT_LT(released + (32u << 20), freed) << "resident after freeing: " << (freed >> 20)
                                           << " MiB, after release: " << (released >> 20) << " MiB";
}

}  // namespace
