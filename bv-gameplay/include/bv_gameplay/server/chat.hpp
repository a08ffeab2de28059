// Building the server's text messages and prints.
//
// A message is built in its script form (a command name and a list of Values) and turned into
// a ServerMsg by ServerMsg::parse, so that what the server sends is exactly what a script
// command of that name would carry. The sending operations are methods of Server.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bv_gameplay/msg.hpp"

namespace bv_gameplay::server::chat {

// Chat lines: the sender's name is "%1", the line "%2".
inline constexpr std::string_view kChatAll = "\x05%1: %2";
inline constexpr std::string_view kChatTeam = "\x04%1: %2";
inline constexpr std::string_view kFloodRefusal =
    "\x04" "FLOOD PROTECTION:\x0f You must wait another %1 seconds.";
// How long a flooding sender is muted, and how long an accepted line counts.
inline constexpr std::int64_t kFloodWindowMs = 10000;
// Accepted lines within the window before the next one mutes.
inline constexpr std::int32_t kFloodLines = 4;

// The ServerMessage of a kind: its type, the text, then the kind's own arguments.
msg::ServerMsg server_message(const msg::MsgKind& kind, const msg::Value& text);

// The ServerMessage whose script arguments are `values`, padded with empty plain Values to 15.
msg::ServerMsg message_from(std::vector<msg::Value> values);

// The line count of a print: the text itself when its number is 1 to 3, else "1".
std::string print_lines(std::string_view lines);

}  // namespace bv_gameplay::server::chat
