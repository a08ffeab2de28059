// The sanitizer runtime's defaults for every program of the sanitized build (BV_SANITIZE);
// ASAN_OPTIONS set in the environment still wins.
//
// intercept_tls_get_addr=0: the runtime's hook on the thread-local storage of loaded libraries
// (the GL driver's compiler library, for one) takes a block that starts 16 bytes into a page for
// the layout of C libraries before 2.25 and reads its bounds from the 16 bytes before it. Since
// 2.25 the C library allocates the block with malloc, and those bytes are the allocator's own
// header, so the leak check at exit scans a garbage range and its tracer crashes. How often a
// block lands there depends on the heap's layout, so any change could make a test binary fail.
// The hook adds nothing to the leak check: the blocks are allocated by the dynamic loader, and
// the leak check takes every allocation of the loader as a root and scans it.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// The message bus library, which SDL opens when it starts a display, keeps a buffer of its
// connection that its shutdown does not always give back (it depends on its own thread's timing,
// so the leak check at exit finds it only now and then). The suppression names only that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
