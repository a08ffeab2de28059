// The local player of a hosted game answers the mission's phases and enters the game (the
// network session carries these answers once a window's client does).
#pragma once

#include <optional>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/server/glue.hpp"

namespace bv_engine::testing {

// The local player's client id; none when the game has no local player.
std::optional<server::ClientId> answer_local_phases(engine::Engine& engine);

}  // namespace bv_engine::testing
