// The identifiers of the rules server.
#pragma once

#include <cstdint>

namespace bv_gameplay::server {

// A client of the server (a player connection or a bot). Drawn from the server's counter with
// the team ids, so a client id never equals a team id; never reused while the server lives.
using ClientId = std::uint32_t;
// A team, drawn from the same counter as client ids.
using TeamId = std::uint32_t;
// A pending host timer.
using TimerId = std::uint32_t;

// A client's team side: 0 blue, 1 green, 2 no team.
using TeamSide = std::uint8_t;
inline constexpr TeamSide kBlue = 0;
inline constexpr TeamSide kGreen = 1;
inline constexpr TeamSide kNoTeam = 2;

// Connection kinds of a client.
inline constexpr std::uint8_t kLocalClient = 0;   // the player of a listen server or solo game
inline constexpr std::uint8_t kRemoteClient = 1;  // a remote player
inline constexpr std::uint8_t kQuietClient = 2;   // not broadcast to
inline constexpr std::uint8_t kBareClient = 3;    // without a record
inline constexpr std::uint8_t kBotClient = 4;

}  // namespace bv_gameplay::server
