// The client applies each gameplay message of the server to its state: message and chat lines,
// prints, the clock, the mission-start phases, game start and end, votes, map lists and the HUD
// commands of the solo modes. Messages are applied in delivery order; the in-process server's
// take the same road as a remote server's.
#pragma once

#include <bv_gameplay/msg.hpp>

#include "bv_engine/client/glue.hpp"

namespace bv_engine::client::recv {

// Who sent a message. The solo modes' end-of-game commands write the local high scores and
// stop the game clock, so they are honoured only from the in-process server.
enum class Origin : bool { remote = false, local = true };

void apply(Client& c, const bv_gameplay::msg::ServerMsg& message, Origin origin);
void hud(Client& c, const bv_gameplay::msg::HudMsg& command, Origin origin);

inline constexpr std::string_view kTargetPracticeDone =
    "Congratulations!  You have succeeded in destroying 5 tanks.  You can continue with target "
    "practice or return to the main menu.\n\nWould you like to continue with target practice?";

}  // namespace bv_engine::client::recv
