// The sanitized build's runtime: a leak check that survives what the tests' libraries do.
#ifdef BV_TLS_MODULE

#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr std::uintptr_t kPage = 4096;

// A loaded library's thread-local block that starts 16 bytes into a page once made the leak
// check read its bounds from the allocator's header and crash at exit (the GL driver's compiler
// library's block landed there by chance). Each try is a fresh thread, whose block the C library
// allocates on first use: small blocks are taken until the next one of the library's size
// would start at that offset.
TEST(SanitizedBuild, LeakCheckSurvivesALoadedLibrarysThreadLocalsSixteenBytesIntoAPage) {
  void* module = dlopen(BV_TLS_MODULE, RTLD_NOW);
  ASSERT_NE(module, nullptr) << dlerror();
  auto* block_of_thread = reinterpret_cast<void* (*)()>(dlsym(module, "bv_tls_module_block"));
  ASSERT_NE(block_of_thread, nullptr);

  std::vector<void*> taken;
  taken.reserve(1 << 16);
  bool placed = false;
  for (int attempt = 0; attempt < 16 && !placed; ++attempt) {
    std::promise<std::uintptr_t> block;
    std::promise<void> checked;
    std::thread thread([&] {
      void* last = nullptr;
      while (taken.size() < taken.capacity()) {
        last = std::malloc(24);
        taken.push_back(last);
        // Chunks of this size lie 48 bytes apart in the thread's cache.
        if ((reinterpret_cast<std::uintptr_t>(last) + 48) % kPage == 16) break;
      }
      block.set_value(reinterpret_cast<std::uintptr_t>(block_of_thread()));
      checked.get_future().wait();
    });
    placed = block.get_future().get() % kPage == 16;
    // The thread is alive, so the check walks its thread-local blocks.
    if (placed) {
      EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
    checked.set_value();
    thread.join();
  }
  EXPECT_TRUE(placed) << "no try put the library's block 16 bytes into a page";
  for (void* p : taken) std::free(p);
  dlclose(module);
}

}  // namespace

#endif  // BV_TLS_MODULE
