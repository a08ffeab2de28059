// Per-step glue between the world's hits and kills, the rules server's kills-deaths-assists
// count and the client's player list.
#pragma once

#include <utility>
#include <vector>

#include <bv_gameplay/server/combat.hpp>

#include "bv_engine/host/access.hpp"

namespace bv_engine::server {
class ServerGlue;
}

namespace bv_engine::server::scoreboard {

using Entries = std::vector<std::pair<bv_gameplay::server::ClientId, bv_gameplay::server::combat::Kda>>;

// Hands the entries to the client's player list through the glue: replacing its values when
// `full`, merging otherwise. Without a glue nothing happens.
void apply(ServerGlue* glue, const Entries& entries, bool full);

// Once per world step: the rules count the step's events (also none); when the local player
// is linked, no remote receives the in-game updates and the rules' scoreboard changed, the
// scoreboard goes to the player list whole.
void track(host::RulesAccess host, const std::vector<bv_gameplay::server::combat::KdaEvent>& events);

}  // namespace bv_engine::server::scoreboard
