// Interrupts: SIGINT, SIGTERM and SIGHUP become the engine's quit request. The signals are
// blocked in every thread (block_stop_signals, before any thread starts) and waited for by a
// thread of their own, so no handler runs in signal context. The first signal asks for one
// orderly shutdown; a second ends the process at once with status 130.
#pragma once

namespace bv_engine::log {
class Logger;
}

namespace bv_engine::console {

// Blocks the three signals in the calling thread; threads started afterwards inherit the mask.
void block_stop_signals();

// Starts the thread that waits for the signals (once per process; later calls do nothing).
void install_stop_handler();

// Whether a stop signal arrived; it stays set.
bool stop_requested();

// Turns a pending signal into the quit request `quit`, logging "Signal: quit" once.
void take_stop(log::Logger& log, bool& quit);

}  // namespace bv_engine::console
