// A tank's move as it travels between client and server, shared by both halves of replication
// and by the prediction.
//
// Input message bits: kind byte 2 | the move stream | 1 bit render time present | 32 bits
// render time x 16.
#pragma once

#include <cstdint>

#include "bv_game/vehicle.hpp"
#include "bv_gameplay/entity.hpp"
#include "bv_netgame/snapshot.hpp"

namespace bv_netgame::replicate {

using Move = bv_game::vehicle::Move;
using bv_gameplay::entity::EntityId;

inline constexpr std::uint8_t kInputKind = 2;

// The move as it travels and back.
snapshot::NetMove to_net(const Move& m);
Move from_net(const snapshot::NetMove& n);

}  // namespace bv_netgame::replicate
