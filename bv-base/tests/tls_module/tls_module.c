/* A loaded library with 24 bytes of thread-local storage in the global-dynamic model, as the GL
   driver's compiler library has, for the sanitized build's leak-check test. */
static __thread void* block[3];

/* The thread's block of this library, allocated by the C library on the first call in a thread. */
void* bv_tls_module_block(void) { return block; }
