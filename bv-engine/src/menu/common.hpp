// What the menu bridge and the backend both ask of the engine.
#pragma once

#include "bv_engine/host/host.hpp"

namespace bv_engine::session {
class Session;
}

namespace bv_engine::server {
class ServerGlue;
}

namespace bv_engine::menu {

// The engine is a network client of a remote server (its own link is up or being made); false
// without a session.
bool remote_client(const session::Session* session);

// The solo run can be continued: a run is active in the shell and the in-process player still
// controls a tank of the live game in the rules server's running campaign; false without a
// session or a rules-server glue.
bool can_continue(const shell::Shell& shell, const session::Session* session, const game::Play& play,
                  const server::ServerGlue* glue);

// The rules server's round time limit in seconds (the rules' default without a rules-server
// glue); stops the program while the server is out of its slot.
float time_limit(const server::ServerGlue* glue);

}  // namespace bv_engine::menu
