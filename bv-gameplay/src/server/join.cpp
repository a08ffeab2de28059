// A player's connection: admission, the greeting, the three-phase mission load that brings the
// client into the running mission, leaving, and the player list of the session.

#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bv_base/legacy.hpp"
#include "bv_gameplay/client/text.hpp"
#include "bv_gameplay/server/chat.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace {

using host::SettingId;

// "server.replace_bots" as a leading whole number: on when not 0.
bool replace_bots(host::Shell& shell) {
  return bv_base::legacy::atoi(shell.setting(SettingId::ReplaceBots)) != 0;
}

// The tank definition a connect argument asks for.
std::string_view tank_name(std::string_view arg) {
  const float n = bv_base::legacy::atof_f32(arg);
  if (n == 0.0f) return "LightTank";
  if (n == 1.0f) return "MediumTank";
  if (n == 2.0f) return "HeavyTank";
  if (n == 3.0f) return "BabyBoss";
  // Numbers outside the four, such as 7 or 1.5, fall back to the medium tank.
  return "MediumTank";
}

// A mission sequence number as the phase messages carry it, and as an acknowledgement's text
// must read.
bool seq_matches(std::string_view text, std::uint32_t seq) {
  // Both sides are compared as numbers, so "7" and "7.0" both match sequence 7.
  return bv_base::legacy::atof_f32(text) == static_cast<float>(seq);
}

}  // namespace

// Returns empty text to admit the player and a refusal code otherwise. Bots that can be replaced
// do not take up places: with a maximum of 8 and a player_count of 8 that includes 3 such bots, 5
// is below 8 and the player gets in. Without them, 8 reaches the limit.
std::string Server::connect_request(host::Roles<host::Clock, host::Shell> host,
                                    std::string_view address) {
  host.clock.echo(fmt::format("Connect request from: {}", address));
  std::int64_t bot_count = 0;
  if (replace_bots(host.shell) && roster.bots) {
    for (const auto& [id, c] : roster.clients) {
      if (c.kind == kBotClient) ++bot_count;
    }
  }
  // A local connection is admitted before the limit is looked at.
  if (address == "local") return {};
  const float max = bv_base::legacy::atof_f32(host.shell.setting(SettingId::MaxPlayers));
  if (static_cast<double>(static_cast<std::int64_t>(session.player_count) - bot_count) >= max) {
    return "CR_SERVERFULL";
  }
  return {};
}

// Greets a client that is already on the roster; for others it does nothing. The client is told of
// the mission first, then the teams, the other players and itself, and only then do the others
// hear of it.
void Server::connected(ServerHost& host, ClientId client, std::string_view name,
                       std::string_view team, std::string_view tank) {
  if (!roster.clients.contains(client)) return;
  host.send(client, chat::server_message(
                        msg::MsgKind::MsgConnectionError{
                            msg::Value::plain(host.setting(SettingId::ConnectionError))},
                        msg::Value{}));
  send_mission_name(host, client);
  {
    Client& c = roster.clients.at(client);
    c.guid = std::string(1, '0');
    c.is_admin = false;
    c.is_super_admin = false;
  }
  roster.set_player_name(client, name);
  if (ClientRecord* rec = roster.record_mut(client)) {
    // Starts from a set 0, because an unset score would be shown as empty text by score_g.
    rec->score = 0.0;
    rec->total_score = 0.0;
  }
  roster.clients.at(client).tank_choice = host.data().tanks.find(tank_name(tank));

  if (setup.teams) {
    // A team name that matches none falls back to the smallest team. If that gives none either,
    // the client stays without a team.
    std::optional<TeamSide> side = roster.team_named(team);
    if (!side) side = roster.smallest_team();
    if (side) {
      roster.clients.at(client).team = *side;
      roster.enter_team(client, *side);
    }
  }
  host.echo(fmt::format("CADD: {} {}", client, host.address(client)));

  if (roster.teams) {
    for (const Team& t : *roster.teams) {
      host.send(client, chat::server_message(
                            msg::MsgKind::MsgAddTeam{std::to_string(t.id),
                                                     msg::Value::plain(t.name),
                                                     bv_base::legacy::format_g(t.score),
                                                     bv_base::legacy::format_g(t.total_score)},
                            msg::Value{}));
    }
  }
  std::vector<ClientId> others;
  for (ClientId id : roster.broadcast) {
    if (id != client) others.push_back(id);
  }
  // Bots are listed apart from the broadcast list and have to be added, or the new client would
  // not hear of them.
  if (roster.bots) others.insert(others.end(), roster.bots->begin(), roster.bots->end());
  for (ClientId id : others) {
    if (roster.clients.contains(id)) {
      host.send(client, chat::server_message(roster.join(id), msg::Value{}));
    }
  }
  // Only the client's own join carries the welcome. The other players above are announced with an
  // empty text.
  const msg::Value welcome = setup.is_target_practice()
                                 ? msg::Value{}
                                 : msg::Value::tagged("Welcome to OpenBV \x02%1.");
  host.send(client, chat::server_message(roster.join(client), welcome));
  message_all_except(host, client, roster.join(client),
                     msg::Value::tagged("\x02%1 joined the game."));
  // Runs before player_count is raised below, so a newly joined player is not yet in that count.
  if (replace_bots(host) && roster.bots) balance_bots(host);
  // Before the objects are loaded there is nothing to start, and the load handshake is not begun
  // here.
  if (session.objects_loaded) send_mission(host, client);
  // Counted once, however often the engine reports the connection, and uncounted when it
  // drops.
  if (const auto it = roster.clients.find(client);
      it != roster.clients.end() && !it->second.counted) {
    it->second.counted = true;
    ++session.player_count;
  }
  if (setup.is_solo_campaign()) {
    // respawn_request refuses a solo player whose lives are unset or 0, so they have to be set at
    // connection.
    if (ClientRecord* rec = roster.record_mut(client)) rec->lives = 3;
  }
  refresh_player_list();
}

void Server::send_mission_name(host::Network& net, ClientId client) {
  net.send(client, chat::server_message(
                        msg::MsgKind::MsgLoadInfo{msg::Value::plain(mission_info)}, msg::Value{}));
  net.send(client, chat::server_message(msg::MsgKind::MsgLoadInfoDone{}, msg::Value{}));
}

// Starts the load handshake. Phase 0 is what lets the client's first acknowledgement through.
// After that the phase becomes 1 when phase_ack starts the definitions, 2 in defs_done, 3 when
// replication starts and 4 when the client enters the game.
void Server::send_mission(host::Roles<host::Clock, host::Network, host::Shell> host,
                          ClientId client) {
  if (const auto it = roster.clients.find(client); it != roster.clients.end()) it->second.phase = 0;
  host.net.send(client,
                msg::ServerMsg::MissionStartPhase1{std::to_string(session.mission_seq),
                                                   session.mission, host.shell.music_track()});
  host.clock.echo(fmt::format("*** Sending mission load to client: {}", session.mission));
}

void Server::send_mission_start(host::Network& net, ClientId client) {
  net.send(client, msg::ServerMsg::MissionStart{std::to_string(session.mission_seq)});
}

void Server::send_mission_end(host::Network& net, ClientId client) {
  net.send(client, msg::ServerMsg::MissionEnd{std::to_string(session.mission_seq)});
}

// Moves a client from phase 1 to 2 once its definitions are through. A transfer that belongs to an
// earlier mission, or a repeated report, changes nothing.
void Server::defs_done(host::Network& net, ClientId client, std::string_view seq) {
  const auto it = roster.clients.find(client);
  if (it == roster.clients.end() || !seq_matches(seq, session.mission_seq) ||
      it->second.phase != 1) {
    return;
  }
  it->second.phase = 2;
  net.send(client, msg::ServerMsg::MissionStartPhase2{std::to_string(session.mission_seq),
                                                       session.mission});
}

// Leaves the phase at its value; phase_ack checks it when the answer to this message arrives.
void Server::objects_received(host::Network& net, ClientId client) {
  if (!roster.clients.contains(client)) return;
  net.send(client, msg::ServerMsg::MissionStartPhase3{std::to_string(session.mission_seq),
                                                       session.mission});
}

void Server::phase_ack(ServerHost& host, ClientId client, std::uint8_t phase,
                       std::string_view seq) {
  const auto it = roster.clients.find(client);
  if (it == roster.clients.end()) return;
  // A stale acknowledgement names an earlier mission; none counts before the objects load.
  if (!seq_matches(seq, session.mission_seq) || !session.objects_loaded) return;
  Client& c = it->second;
  if (phase == 1) {
    // Phases 1 to 4 mean that the load has already begun, so a repeated acknowledgement does not
    // send the definitions twice. Only send_mission, by setting 0, opens this step again.
    if (c.phase >= 1 && c.phase <= 4) return;
    c.phase = 1;
    host.transmit_defs(client, std::to_string(session.mission_seq));
  } else if (phase == 2) {
    // Phase 2 is set by defs_done alone, so replication cannot start before the definitions have
    // gone out.
    if (c.phase != 2) return;
    c.phase = 3;
    host.start_replication(client, session.mission);
  } else {
    // A phase number other than 1 or 2 lands here and is handled as the last step. Moving on to 4
    // keeps a repeat from entering the game twice.
    if (c.phase != 3) return;
    c.phase = 4;
    send_mission_start(host, client);
    enter_game(host, client);
  }
}

// Takes the client out of the game, tells the others, and corrects the count. The follow-up work
// is put on the timers with zero delay.
void Server::dropped(ServerHost& host, ClientId client) {
  leave_game(host, client);
  const auto it = roster.clients.find(client);
  const msg::Value name = it != roster.clients.end() && it->second.display_name
                              ? msg::Value::tagged(*it->second.display_name)
                              : msg::Value{};
  message_all_except(host, client, msg::MsgKind::MsgClientDrop{name, std::to_string(client)},
                     msg::Value::tagged("\x02%1 has left the game."));
  host.echo(fmt::format("CDROP: {} {}", client, host.address(client)));
  // Clearing the flag keeps a second drop of the same client from lowering the count again, and a
  // client that never finished connecting is not subtracted at all.
  if (const auto c = roster.clients.find(client); c != roster.clients.end() && c->second.counted) {
    c->second.counted = false;
    if (session.player_count > 0) --session.player_count;
  }
  if (replace_bots(host) && roster.bots) timers.schedule(host, 0, timers::BalanceBots{});
  const std::size_t bot_count = roster.bots ? roster.bots->size() : 0;
  // True when only bots are left, such as a player_count of 3 with 3 bots. The comparison relies
  // on the count having been lowered just above.
  if (session.player_count == bot_count && setup.dedicated && round_running.value_or(false)) {
    timers.schedule(host, 0, timers::ResetDefaults{});
  }
  timers.schedule(host, 0, timers::RefreshPlayers{});
}

// Builds the session's player text from the broadcast list followed by the bots. It does nothing
// unless the session is known to be networked.
void Server::refresh_player_list() {
  if (!session.networked.value_or(false)) return;
  std::vector<std::string> entries;
  for (ClientId id : roster.broadcast) {
    entries.push_back(fmt::format("{}\t{}", roster.team_letter(id), roster.raw_name(id)));
  }
  if (roster.bots) {
    for (ClientId id : *roster.bots) {
      const ClientRecord* rec = roster.record(id);
      // A bot without a name still gets an entry with an empty name, so the fields after it keep
      // their places.
      const std::string name =
          rec && rec->name ? client::text::strip_chars(*rec->name, kNameControls) : std::string{};
      entries.push_back(fmt::format("{}\t{}", roster.team_letter(id), name));
    }
  }
  // The separator between players is the same tab as between letter and name, so two players give
  // four fields, to be read in pairs.
  session.players_text = fmt::format("{}", fmt::join(entries, "\t"));
}

}  // namespace bv_gameplay::server
