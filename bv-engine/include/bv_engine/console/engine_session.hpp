// The console's view of a running engine: the rules server through the rules-server glue, the
// preferences of the shell, the engine's log and quit flag, and the game file system. The
// network session offers no listening address or remote connections to it yet; the status lines
// then say "not listening" and list the in-process client only.
#pragma once

#include <memory>

#include "bv_engine/console/execute.hpp"

namespace bv_engine::engine {
class Engine;
}

namespace bv_engine::console {

std::unique_ptr<Session> engine_session(engine::Engine& engine);

}  // namespace bv_engine::console
