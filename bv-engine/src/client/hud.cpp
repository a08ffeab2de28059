/*
 * Carries text between the network and the HUD in both directions. Incoming lines pass through
 * show_message, which cuts off a sound tag, plays the sound and adds the line to the state, while
 * message_callback updates players, teams and titles from the typed fields. Outgoing chat runs
 * from chat_key to send_chat, which sends a command and closes the box. A request for the map list
 * is remembered in glue.map_list_requested from send_chat until vote_maps receives the reply.
 */
#include "bv_engine/client/hud.hpp"

#include <fmt/format.h>

#include <bv_base/legacy.hpp>
#include <bv_base/utf8.hpp>
#include <bv_gameplay/client/messages.hpp>
#include <bv_gameplay/client/text.hpp>

#include "bv_engine/input/input.hpp"

namespace bv_engine::client::hud {

namespace {

using bv_gameplay::client::text::clean;
using bv_gameplay::client::text::detag;
using bv_gameplay::msg::ClientCmd;

// Plays the message's sound when it is short enough; a new sound stops the previous one.
void play_message_sound(Client& c, const std::string& path, const std::optional<std::string>& pitch_text) {
  audio::Audio& sound = *c.host->audio;
  const double pitch = pitch_text ? bv_base::legacy::atof_f32(*pitch_text) : 1.0;
  const double length = static_cast<double>(sound.wave_len_ms(path)) * pitch;
  // The path is built from a server's or a player's text: no control characters reach the log.
  if (static_cast<float>(length) == 0.0f) {
    // A pitch text that parses to 0 also ends here, because it makes the product zero.
    c.host->log.error(fmt::format("** WAV file \"{}\" is nonexistent or sound is zero-length **", clean(path)));
    return;
  }
  if (length > kMaxMessageSoundMs) {
    c.host->log.error(fmt::format("** WAV file \"{}\" is too long **", clean(path)));
    return;
  }
  // The state keeps the handle as text, and a text that parses to 0 counts as no sound to stop.
  if (c.state.message_sound && bv_base::legacy::atof(*c.state.message_sound) != 0.0) {
    sound.stop(static_cast<std::uint32_t>(bv_base::legacy::atoi(*c.state.message_sound)));
  }
  const std::uint32_t handle = sound.create_source("AudioMessage", path, std::nullopt);
  // The pitch is set between create_source and play, so the sound does not start at the wrong
  // pitch.
  if (pitch != 1.0) {
    sound.source_f(handle, 2, static_cast<float>(bv_base::legacy::atof(pitch_text.value_or("1"))));
  }
  sound.play(handle);
  c.state.message_sound = std::to_string(handle);
}

}  // namespace

void show_message(Client& c, std::string_view text, std::string_view voice,
                  std::string_view pitch, std::uint8_t kind) {
  const auto sound = bv_gameplay::client::messages::message_sound(text, voice, pitch);
  // The tag is cut whether or not its sound plays.
  if (sound.sound) play_message_sound(c, *sound.sound, sound.pitch);
  const bool play_screen = c.ports.screens.content() == Content::PlayGui;
  // Kind 1 marks a player's chat line; recv passes 0 for server messages.
  c.state.add_message(sound.text, kind == 1, play_screen, c.host->sched.now);
}

// The type sits in a[0] and the fields follow it. The caller pads absent fields with empty
// strings, so indexing needs no checks here, and an unknown type changes nothing.
void message_callback(Client& c, std::string_view type, const std::array<std::string, 12>& a) {
  auto& players = c.state.players;
  if (type == "MsgAddTeam") {
    if (!c.ports.rules.solo_campaign()) players.add_team(a[2], a[3], a[4], a[5]);
  } else if (type == "MsgLoadInfo") {
    c.ports.screens.set_loading_title(a[2]);
  } else if (type == "MsgClientJoin") {
    c.state.set_join_msg(detag(a[1]), detag(a[4]), c.ports.rules.solo_campaign());
    players.update(bv_gameplay::client::players::JoinRecord{
        a[3], detag(a[2]), detag(a[4]), a[6], a[7], a[9], a[10]});
  } else if (type == "MsgClientDrop") {
    players.remove(a[3]);
  } else if (type == "MsgConnectionError") {
    c.state.connection_error = a[2];
  } else if (type == "MsgTeamScoreChanged") {
    if (!c.ports.rules.solo_campaign()) players.update_team_score(a[4], a[2], a[3]);
  } else if (type == "MsgClientScoreChanged") {
    players.update_score(a[4], a[2], a[3]);
  }
}

void next_chat_hud_len(Client& c) {
  // Steps the length by one and wraps at 4: 1 becomes 2, 2 becomes 3, and 3 gives 4.0, which is
  // stored as 1.
  const double v = c.ports.screens.prefs().values().chat_length + 1.0;
  c.ports.screens.set_pref_val("hud.chat_length",
                               v == 4.0 ? bv_shell::vars::VarValue::Int(1)
                                        : bv_shell::vars::VarValue::Float(static_cast<float>(v)));
}

void clear_print(Client& c, bv_gameplay::client::PrintSlot& slot) {
  // The pending timer must go before the slot is reset, since the reset drops its id and the timer
  // could then clear a later print.
  if (slot.clear_timer) c.state.cancel(*slot.clear_timer);
  slot = {};
}

void close_chat(Client& c) {
  // Without this check a second close would pop a dialog that open_chat had not pushed.
  if (!c.state.chat_open) return;
  c.ports.screens.pop_dialog(Content::MessageHud);
  c.state.chat_open = false;
  c.state.chat_line.clear();
}

void open_chat(Client& c) {
  c.ports.screens.push_dialog(Content::MessageHud, 0);
  c.state.chat_open = true;
}

void send_chat(Client& c, std::string_view text) {
  constexpr std::string_view kVote = "/vote";
  if (text.starts_with(kVote)) {
    std::string_view rest = text.substr(kVote.size());
    std::size_t pos = 0;
    // The command must end or be followed by white space, so "/voter" is sent as ordinary chat,
    // "/vote" asks for the map list and "/vote abc" calls a vote on "abc".
    if (rest.empty() || bv_base::utf8::is_white_space(bv_base::utf8::next_char(rest, pos))) {
      close_chat(c);
      const std::string_view mission = bv_base::utf8::trim(rest);
      if (!mission.empty()) {
        c.ports.net.send_cmd(ClientCmd::CallVote{std::string(mission)});
      } else {
        // Set before the request goes out, so that vote_maps can tell a list the player asked for
        // from an unrequested one.
        c.glue.map_list_requested = true;
        c.ports.net.send_cmd(ClientCmd::MapList{});
      }
      return;
    }
  }
  if (text.empty()) {
    close_chat(c);
    return;
  }
  if (c.state.team_chat) {
    c.ports.net.send_cmd(ClientCmd::TeamMessageSent{std::string(text)});
  } else {
    c.ports.net.send_cmd(ClientCmd::MessageSent{std::string(text)});
  }
  close_chat(c);
}

void vote_maps(Client& c, std::vector<std::pair<std::string, std::string>> maps) {
  c.state.vote_maps = std::move(maps);
  // The flag is cleared even when the menu cannot open, so a request does not linger and open it
  // on a later list.
  const bool requested = std::exchange(c.glue.map_list_requested, false);
  if (!c.state.vote_maps.empty() && requested &&
      c.ports.screens.content() == Content::PlayGui && c.ports.screens.shell_active()) {
    c.ports.input.pop_map("MoveMap");
    c.ports.screens.request_vote_menu();
  }
}

// Returns true when the chat box consumed the key. Releases, a closed box and a Pass result return
// false, which lets the caller offer the key to the bindings.
bool chat_key(Client& c, KeyCode key, bool down, std::string_view typed) {
  using bv_gameplay::client::ChatKey;
  if (!down || !c.state.chat_open) return false;
  const ChatKey result = c.state.chat_key(key, down, typed);
  if (std::holds_alternative<ChatKey::Pass>(result.value)) return false;
  if (const auto* send = std::get_if<ChatKey::Send>(&result.value)) {
    send_chat(c, send->text);
  } else if (std::holds_alternative<ChatKey::Cancel>(result.value)) {
    close_chat(c);
  }
  return true;
}

}  // namespace bv_engine::client::hud
