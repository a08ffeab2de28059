/*
 * Applies a server message to the client. The function apply selects a branch by the type of the
 * message body and forwards its values to the state, the HUD, the clock or the connection phases.
 * Most branches read their values by position from message.received() through arg, while
 * VoteStatus and MapList use their own typed fields. HUD commands go on to hud, where two of them
 * take effect only with a local origin.
 */
#include "bv_engine/client/recv.hpp"

#include <array>
#include <string>
#include <type_traits>
#include <variant>

#include <bv_base/legacy.hpp>
#include <bv_gameplay/client/hud.hpp>

#include "bv_engine/client/connection.hpp"
#include "bv_engine/client/game.hpp"
#include "bv_engine/client/hud.hpp"

namespace bv_engine::client::recv {

namespace {

namespace msg = bv_gameplay::msg;
using Received = std::vector<msg::Received>;

// A value the server left out reads as an empty string, so a short message cannot index past the
// end.
std::string arg(const Received& values, std::size_t k) {
  return k < values.size() ? values[k].text : std::string();
}

void server_message(Client& c, const Received& values) {
  // Copies the values into a fixed array padded with empty strings, which is what lets
  // message_callback index fields freely. Values beyond the twelfth are dropped.
  std::array<std::string, 12> a;
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = arg(values, k);
  hud::show_message(c, a[1], "", "", 0);
  // Only a tagged first value counts as a message type. With a plain one the text is still shown,
  // but no player or team data changes.
  if (!values.empty() && values[0].tagged) hud::message_callback(c, a[0], a);
}

}  // namespace

void apply(Client& c, const msg::ServerMsg& message, Origin origin) {
  const Received values = message.received();
  const std::uint64_t now = c.host->sched.now;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        using S = msg::ServerMsg;
        if constexpr (std::is_same_v<T, S::ServerMessage>) {
          server_message(c, values);
        } else if constexpr (std::is_same_v<T, S::ChatMessage>) {
          // Chat values are voice at 1, pitch at 2 and text at 3; an empty voice is replaced by
          // "default".
          const std::string voice = arg(values, 1);
          hud::show_message(c, arg(values, 3), voice.empty() ? "default" : voice, arg(values, 2), 1);
        } else if constexpr (std::is_same_v<T, S::CenterPrint>) {
          c.state.center_print(arg(values, 0), arg(values, 1), arg(values, 2), now);
        } else if constexpr (std::is_same_v<T, S::BottomPrint>) {
          c.state.bottom_print(arg(values, 0), arg(values, 1), arg(values, 2), now);
        } else if constexpr (std::is_same_v<T, S::ClearCenterPrint>) {
          hud::clear_print(c, c.state.centre);
        } else if constexpr (std::is_same_v<T, S::ClearBottomPrint>) {
          hud::clear_print(c, c.state.bottom);
        } else if constexpr (std::is_same_v<T, S::SyncClock>) {
          game::sync_clock(c, arg(values, 0), arg(values, 1));
        } else if constexpr (std::is_same_v<T, S::MissionStart>) {
        } else if constexpr (std::is_same_v<T, S::MissionEnd>) {
          c.host->audio->stop_all();
          c.glue.lighting = false;
        } else if constexpr (std::is_same_v<T, S::MissionStartPhase1>) {
          connection::mission_start_phase1(c, arg(values, 0), arg(values, 1), arg(values, 2));
        } else if constexpr (std::is_same_v<T, S::MissionStartPhase2>) {
          connection::mission_start_phase2(c, arg(values, 0));
        } else if constexpr (std::is_same_v<T, S::MissionStartPhase3>) {
          connection::mission_start_phase3(c, arg(values, 0), arg(values, 1));
        } else if constexpr (std::is_same_v<T, S::GameStart>) {
          // In the solo campaign the scores are left as they are when a game starts.
          if (!c.ports.rules.solo_campaign()) c.state.players.zero_scores();
        } else if constexpr (std::is_same_v<T, S::GameEnd>) {
          game::game_end(c, arg(values, 0));
        } else if constexpr (std::is_same_v<T, msg::HudMsg>) {
          hud(c, m, origin);
        } else if constexpr (std::is_same_v<T, S::VoteStatus>) {
          // Folds the optional vote into one number: 1 for yes, 0 for no and 2 when this player
          // has not voted.
          const std::uint8_t own = m.vote ? (*m.vote ? 1 : 0) : 2;
          c.state.vote_status(m.text, m.yes, m.no, m.voters, m.seconds, own, now);
        } else if constexpr (std::is_same_v<T, S::MapList>) {
          std::vector<std::pair<std::string, std::string>> maps;
          maps.reserve(m.maps.size());
          // Each pair holds the mission first and its info second, the order in which vote_maps
          // stores them.
          for (const auto& entry : m.maps) maps.emplace_back(entry.mission, entry.info);
          hud::vote_maps(c, std::move(maps));
        }
      },
      message.body);
}

// Applies a HUD command to the clock, the solo counters or the sound. The values arrive as text,
// and the state members or helpers do the parsing.
void hud(Client& c, const msg::HudMsg& command, Origin origin) {
  using Kind = msg::HudMsg::Kind;
  const std::string& text = command.text();
  auto& state = c.state;
  switch (command.kind()) {
    case Kind::ClockShowTime:
      state.clock.show_from = text;
      break;
    case Kind::ClockSetTime:
      state.clock.set_time(text, c.host->sched.now);
      break;
    case Kind::ClockVisible:
      state.clock.visible = bv_gameplay::client::hud::visible_value(text).first;
      break;
    case Kind::BrainsMax:
      state.solo.brains_max = text;
      break;
    case Kind::BrainsCount:
      state.solo.set_brain_count(text);
      break;
    case Kind::BrainsVisible:
      state.solo.brains_visible = bv_gameplay::client::hud::visible_value(text).first;
      break;
    case Kind::Score:
      state.solo.set_score(text);
      break;
    case Kind::Lives:
      state.solo.show_lives(text);
      break;
    case Kind::Sound: {
      audio::Audio& sound = *c.host->audio;
      // The text may name a sound profile. If no profile matches, it is read as a number and
      // played as a sound handle.
      if (const auto profile = sound.profile_name(text)) {
        sound.play_profile(*profile, std::nullopt);
      } else {
        sound.play(static_cast<std::uint32_t>(bv_base::legacy::atoi(text)));
      }
      break;
    }
    case Kind::TargetPracticeDone:
      // Only a locally raised command may slow time and open the end screen; from another origin
      // it is ignored.
      if (origin != Origin::local) break;
      // The scale is a tiny positive number, not 0, and it is set even when no shell is active to
      // show the screen.
      c.glue.time_scale = ClientGlue::Val::Float(0.00001f);
      if (c.ports.screens.shell_active()) {
        c.ports.screens.set_pending(std::string(kTargetPracticeDone), 0, true);
      }
      break;
    case Kind::SoloGameOver:
      if (origin != Origin::local) break;
      // The end is queued on the scheduler with a delay of 0 instead of being carried out inside
      // this message handler.
      if (c.ports.screens.shell_active()) c.host->sched.schedule(sched::Event::SoloEnd, 0);
      break;
  }
}

}  // namespace bv_engine::client::recv
