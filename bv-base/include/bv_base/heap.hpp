// The C library allocator's hold on freed memory during bulk work.
//
// By default a freed block of more than about a megabyte goes back to the system, and so does
// free room at the top of the heap, so work that allocates and frees large images one after
// another has every page of each new one faulted in and zeroed by the kernel again. A whole
// import spent a quarter of its processor time on that under a virtual machine.
#pragma once

namespace bv_base::heap {

// Blocks below kKeptBelow are taken from the heap while a KeepFreed lives.
inline constexpr int kKeptBelow = 32 << 20;

// While at least one lives (on any thread), blocks below kKeptBelow come from the heap and
// freed memory stays with the allocator for the next allocation. When the last one goes, the
// free memory it holds is handed back to the system, and the thresholds stay where the
// library's own rule takes them in a process that frees large blocks: blocks below kKeptBelow
// from the heap, the heap's top trimmed beyond twice that. Without the C library's allocator
// (a sanitizer's, say) it does nothing.
class KeepFreed {
 public:
  KeepFreed();
  ~KeepFreed();
  KeepFreed(const KeepFreed&) = delete;
  KeepFreed& operator=(const KeepFreed&) = delete;
};

// Hands the free memory every heap of the allocator holds back to the system, wherever it lies
// in the heap. Once large blocks have been freed, the allocator keeps up to tens of megabytes
// free for reuse; after bulk work that freed much more than that (a scene replaced by the
// next one), what it keeps would stay resident for good, more of it each time. Without the C
// library's allocator it does nothing.
void release_free();

}  // namespace bv_base::heap
