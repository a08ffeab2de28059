// The client's game-session state: what the server's gameplay messages and the HUD act on
// between connecting and disconnecting. The centre and bottom prints, the client timers that
// show message lines one after another and hide prints after their display time, the message
// lines, HUD models, players list and end-of-game table, the chat line being typed, the join
// message, the running vote and the movement inputs.
//
// Times are milliseconds of the client clock, passed in as `now`. Engine thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bv_gameplay/client/binds.hpp"
#include "bv_gameplay/client/hud.hpp"
#include "bv_gameplay/client/messages.hpp"
#include "bv_gameplay/client/players.hpp"

namespace bv_gameplay::client {

struct PrintSlot {
  std::optional<std::uint64_t> clear_timer;  // sequence number of the timer that hides it
  std::string text;
  bool shown = false;
  friend bool operator==(const PrintSlot&, const PrintSlot&) = default;
};

enum class Slot : std::uint8_t { centre, bottom };

struct VoteState {
  std::string text;  // the mission voted on
  std::uint64_t ends_at = 0;
  std::uint32_t yes = 0;
  std::uint32_t no = 0;
  std::uint32_t players = 0;
  std::uint8_t own_vote = 2;  // 0 no, 1 yes, 2 not voted
  friend bool operator==(const VoteState&, const VoteState&) = default;
};

struct Timer {
  struct Message {  // adds one message line
    std::string text;
    bool chat = false;
    friend bool operator==(const Message&, const Message&) = default;
  };
  struct RemoveLine {
    std::uint64_t line = 0;
    friend bool operator==(const RemoveLine&, const RemoveLine&) = default;
  };
  struct ClearCenter {
    friend bool operator==(const ClearCenter&, const ClearCenter&) = default;
  };
  struct ClearBottom {
    friend bool operator==(const ClearBottom&, const ClearBottom&) = default;
  };
  struct JoinMessage {  // shows the join message as a bottom print
    std::string text;
    friend bool operator==(const JoinMessage&, const JoinMessage&) = default;
  };
  std::variant<Message, RemoveLine, ClearCenter, ClearBottom, JoinMessage> value;
  friend bool operator==(const Timer&, const Timer&) = default;
};

// What the chat made of a key.
struct ChatKey {
  struct Pass {  // not taken: the key goes to the game's key maps
    friend bool operator==(const Pass&, const Pass&) = default;
  };
  struct Taken {
    friend bool operator==(const Taken&, const Taken&) = default;
  };
  struct Send {
    std::string text;
    friend bool operator==(const Send&, const Send&) = default;
  };
  struct Cancel {  // close the chat without sending
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  std::variant<Pass, Taken, Send, Cancel> value;
  friend bool operator==(const ChatKey&, const ChatKey&) = default;
};

struct ClientState {
  // Timers run in the order of their due time; equal due times in the order they were made.
  using TimerKey = std::pair<std::uint64_t, std::uint64_t>;  // due ms, sequence number

  PrintSlot centre;
  PrintSlot bottom;
  messages::MessageHud messages;
  hud::HudClock clock;
  hud::SoloHud solo;
  players::PlayerList players;
  players::EndGame end_game;
  std::string loading_progress;
  std::string chat_line;
  bool chat_open = false;
  bool team_chat = false;
  std::string join_msg;
  std::string connection_error;
  std::vector<std::pair<std::string, std::string>> vote_maps;
  std::optional<std::string> message_sound;
  std::optional<VoteState> vote;
  std::map<TimerKey, Timer> timers;
  std::uint64_t seq = 0;  // last sequence number handed out
  bool lag_icon = false;

  // Shows a text in a slot for `time` seconds (a script number); a time that is not above 0
  // shows it until it is replaced or cleared. A pending hide of a shown slot is cancelled.
  void print(Slot slot, std::string text, std::string_view time, std::uint64_t now);
  // `lines`, the server's line count, is not used.
  void center_print(std::string text, std::string_view time, std::string_view lines,
                    std::uint64_t now);
  // Prints the text centred.
  void bottom_print(std::string_view text, std::string_view time, std::string_view lines,
                    std::uint64_t now);
  // Drops every timer of that sequence number.
  void cancel(std::uint64_t sequence);
  // Queues a message's lines 100 ms apart, the first at once; nothing unless `enabled` (the
  // play screen is showing).
  void add_message(std::string_view text, bool chat, bool enabled, std::uint64_t now);
  // Runs the timers due at or before `now`, also those that running them makes due.
  void advance(std::uint64_t now);
  // Ages the message lines.
  void animate(std::uint32_t ms);
  // Edits the open chat line with a keyboard key: its code, whether it is a press, and the text
  // it typed. The line holds at most 120 characters and no control characters.
  ChatKey chat_key(binds::KeyCode key, bool pressed, std::string_view typed);
  // Keeps a player-join text (with the player's team named) for the play screen; a text of
  // three characters or fewer, or `suppress`, leaves none.
  void set_join_msg(std::string_view text, std::string_view team, bool suppress);
  // The play screen was added: the solo HUD shows for a campaign, the join message 10 ms later.
  void play_wake(bool campaign, std::uint64_t now);
  // Stores the server's vote report (an empty text ends the vote); answers `own_vote`.
  std::uint8_t vote_status(std::string text, std::uint32_t yes, std::uint32_t no,
                           std::uint32_t players, std::uint32_t seconds, std::uint8_t own_vote,
                           std::uint64_t now);
  // The connection ended: the session parts are reset; print texts and pending timers stay.
  void disconnected();
  // Keeps the final scores.
  void game_end();

 private:
  std::uint64_t schedule(std::uint64_t due, Timer timer);
  void run(std::uint64_t due, Timer timer);
};

}  // namespace bv_gameplay::client
