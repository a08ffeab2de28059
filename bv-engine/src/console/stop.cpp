/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag that the main code polls. A dedicated thread takes
 * the signals with sigwait, so no code runs in a signal handler. The signals must be blocked in
 * every thread; new threads inherit the mask, so blocking belongs before other threads start.
 */
#include "bv_engine/console/stop.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "bv_engine/logging/log.hpp"

namespace bv_engine::console {
namespace {

std::atomic<bool> g_stop{false};

sigset_t stop_signals() {
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, SIGINT);
  ::sigaddset(&set, SIGTERM);
  ::sigaddset(&set, SIGHUP);
  return set;
}

void* wait_for_signals(void*) {
  ::pthread_setname_np(::pthread_self(), "signals");
  const sigset_t set = stop_signals();
  for (;;) {
    int sig = 0;
    if (::sigwait(&set, &sig) != 0) continue;
    // The first signal only sets the flag; a second one ends the process at once, without cleanup.
    if (g_stop.exchange(true)) ::_exit(130);
  }
  return nullptr;
}

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void install_stop_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The waiting thread must have the signals blocked too, whoever calls this.
    block_stop_signals();
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, wait_for_signals, nullptr) == 0) ::pthread_detach(thread);
  });
}

bool stop_requested() { return g_stop.load(); }

void take_stop(log::Logger& log, bool& quit) {
  // Once quit is set, later calls do nothing, so the message is logged once.
  if (!g_stop.load() || quit) return;
  log.info("Signal: quit");
  quit = true;
}

}  // namespace bv_engine::console
