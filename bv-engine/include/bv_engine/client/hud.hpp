// The client's message lines and chat: a server or chat message into the message HUD with its
// optional sound, the typed message callbacks that keep the players list, the loading title and
// the connection-error text, the chat line sent as chat, team chat or a vote, the chat HUD's
// size, and the list of maps to vote on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_engine/client/glue.hpp"

namespace bv_engine::client::hud {

// One line into the message HUD; kind 0 a server message, 1 a chat message.
void show_message(Client& c, std::string_view text, std::string_view voice,
                  std::string_view pitch, std::uint8_t kind);
void message_callback(Client& c, std::string_view type, const std::array<std::string, 12>& a);
// Cycles "hud.chat_length" 1, 2, 3, 1.
void next_chat_hud_len(Client& c);
void send_chat(Client& c, std::string_view text);
void vote_maps(Client& c, std::vector<std::pair<std::string, std::string>> maps);
// Empties a print slot and drops its pending hide.
void clear_print(Client& c, bv_gameplay::client::PrintSlot& slot);
// Opens or closes the chat dialog.
void close_chat(Client& c);
void open_chat(Client& c);
// The open chat line's share of a key: true when the line took it (a finished line is sent,
// a cancelled one closed). The key is named only while the line is open.
bool chat_key(Client& c, KeyCode key, bool down, std::string_view typed);

// Message sounds longer than this many ms are not played.
inline constexpr double kMaxMessageSoundMs = 5000.000244140625;

}  // namespace bv_engine::client::hud
