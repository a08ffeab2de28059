/*
 * Turns destroyed tanks into points, messages and respawns, and hit and kill events into kills,
 * deaths and assists. tank_destroyed updates the client records and hands out points through
 * score_client, which applies the floor of 0 and announces the result. count_kda works separately
 * on a batch of events and keeps its tallies in the Scoreboard, which remembers hits on a victim
 * until its kill or a new round. The two paths meet in score_client, because assists earn points
 * there outside scrum.
 */
#include "bv_gameplay/server/combat.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "bv_base/legacy.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace combat {

// Keeps one entry per attacker, moved to the end with the new time. Hits by A at 100, B at 200 and
// A at 300 leave B at 200, then A at 300, and that is also the order in which kill lists the
// assists.
void Scoreboard::hit(EntityId victim, ClientId attacker, std::int64_t now_ms) {
  auto& list = hits[victim];
  std::erase_if(list, [attacker](const auto& entry) { return entry.first == attacker; });
  list.emplace_back(attacker, now_ms);
}

// Records the death, then the kill, then the assists, and returns the assisting clients. The teams
// list only has to hold the clients involved in this kill; a client missing from it counts as
// having no team.
std::vector<ClientId> Scoreboard::kill(
    EntityId victim, std::optional<ClientId> victim_client, std::optional<ClientId> killer_client,
    std::int64_t now_ms, bool team_game,
    const std::vector<std::pair<ClientId, std::optional<TeamId>>>& teams) {
  std::vector<std::pair<ClientId, std::int64_t>> recent;
  if (const auto it = hits.find(victim); it != hits.end()) {
    // The hits are taken out before any early return, so a kill that earns nothing still clears
    // them and they cannot count towards a later kill of the same entity id.
    recent = std::move(it->second);
    hits.erase(it);
  }
  if (victim_client) ++kda[*victim_client].deaths;
  changed = true;
  // A death without a killer client, or by the victim's own hand, counts as a death only.
  if (!killer_client || killer_client == victim_client) return {};

  // A client's team, or -1 for none (kept as a plain number: g++ 12 wrongly takes an optional
  // read only when set for a possibly uninitialised one).
  const auto team_in_list = [&teams](ClientId client) -> std::int64_t {
    for (const auto& [id, team] : teams) {
      if (id == client) return team ? static_cast<std::int64_t>(*team) : -1;
    }
    return -1;
  };
  const bool check_teams = team_game && victim_client.has_value();
  // Stays -1 outside team games or when the victim has no team, which also switches off the
  // teammate test in the assist loop.
  const std::int64_t victim_team = check_teams ? team_in_list(*victim_client) : -1;
  if (check_teams) {
    const std::int64_t killer_team = team_in_list(*killer_client);
    // A team kill earns no kill and no assists.
    if (killer_team >= 0 && killer_team == victim_team) return {};
  }
  ++kda[*killer_client].kills;

  std::vector<ClientId> assists;
  for (const auto& [client, at] : recent) {
    if (client == *killer_client || client == victim_client) continue;
    // A hit exactly kAssistWindowMs old still counts.
    if (now_ms - at > kAssistWindowMs) continue;
    if (std::find(assists.begin(), assists.end(), client) != assists.end()) continue;
    // The victim's own teammates get no assist for having hit it.
    if (victim_team >= 0 && team_in_list(client) == victim_team) continue;
    assists.push_back(client);
    ++kda[client].assists;
  }
  return assists;
}

std::vector<std::pair<ClientId, Kda>> Scoreboard::entries() const {
  return {kda.begin(), kda.end()};
}

}  // namespace combat

namespace {

// The score rule: never below 0; what would go lower comes off the total only as far as the
// score had.
void add_points(double& score, double& total, double points) {
  // With score 3 and total 10, -5 gives score 0 and total 7, and -2 gives score 1 and total 8.
  if (score + points < 0) {
    total -= score;
    score = 0;
  } else {
    score += points;
    total += points;
  }
}

// An unset score becomes empty text, which keeps it apart from a score of zero.
std::string score_g(const std::optional<double>& v) {
  return v ? bv_base::legacy::format_g(*v) : std::string{};
}

}  // namespace

// Applies points to the client's record and team_points to its team, each only if it exists. The
// client message goes out in any case; for an unknown target its fields stay empty.
void Server::score_client(host::Network& net, std::optional<ClientId> target, double points,
                          double team_points) {
  const auto it = target ? roster.clients.find(*target) : roster.clients.end();
  const bool known = it != roster.clients.end();
  // Unset scores count as 0 and are set from here on.
  if (known && it->second.record) {
    ClientRecord& rec = *it->second.record;
    double score = rec.score.value_or(0);
    double total = rec.total_score.value_or(0);
    add_points(score, total, points);
    rec.score = score;
    rec.total_score = total;
  }
  Team* team = known ? roster.team_of(*target) : nullptr;
  if (team) add_points(team->score, team->total_score, team_points);

  msg::MsgKind::MsgClientScoreChanged changed;
  if (known) {
    const ClientRecord* rec = roster.record(target);
    changed.score = score_g(rec ? rec->score : std::nullopt);
    changed.total_score = score_g(rec ? rec->total_score : std::nullopt);
    changed.id = std::to_string(*target);
  }
  message_all(net, changed, msg::Value{});
  if (team) {
    // Copied first: message_all may not, but a net could, reach the team list.
    const msg::MsgKind::MsgTeamScoreChanged team_changed{bv_base::legacy::format_g(team->score),
                                                          bv_base::legacy::format_g(team->total_score),
                                                          std::to_string(team->id)};
    message_all(net, team_changed, msg::Value{});
  }
}

// The line count goes out as the single character given, without passing through print_lines.
void Server::center_print_to(host::Network& net, std::optional<ClientId> target,
                             std::string_view text, char lines) {
  net.send(target, msg::ServerMsg::CenterPrint{msg::Value::plain(std::string(text)), "0",
                                                std::string(1, lines), false});
}

void Server::tank_destroyed(ServerHost& host, EntityId victim, std::optional<EntityId> killer) {
  // The killer counts only if its tank is both on the roster and still in the world. Otherwise the
  // death is handled as one without a killer.
  const bool present = killer && roster.tanks.contains(*killer) && host.entity_exists(*killer);
  const std::optional<EntityId> known_killer = present ? killer : std::nullopt;
  if (setup.is_solo_campaign()) return solo_tank_destroyed(host, victim, known_killer);
  if (setup.is_target_practice()) return target_destroyed(host, victim, known_killer);

  const std::optional<ClientId> victim_client = roster.tank_client(victim);
  // These deaths belong to the client record and are separate from the Scoreboard's own count.
  if (ClientRecord* rec = roster.record_mut(victim_client)) {
    rec->deaths = rec->deaths.value_or(0) + 1;
  }

  const auto name_of = [this](std::optional<ClientId> id) {
    const auto it = id ? roster.clients.find(*id) : roster.clients.end();
    return it != roster.clients.end() && it->second.display_name
               ? msg::Value::tagged(*it->second.display_name)
               : msg::Value{};
  };
  const bool scrum = setup.scrum;
  const bool team_game = roster.teams.has_value();
  if (present) {
    // A tank that is present may still have no client. The killer's name is then a default value,
    // and score_client gets no target.
    const std::optional<ClientId> killer_client = roster.tank_client(*killer);
    message_all(host, msg::MsgKind::MsgClientKilled{name_of(victim_client), name_of(killer_client)},
                msg::Value::tagged("%1 has been eliminated by %2!"));
    // The teams are compared by side (kNoTeam when a client has none): pointers into the team
    // list could move when a later rule changes it.
    const Team* killer_team = killer_client ? roster.team_of(*killer_client) : nullptr;
    const Team* victim_team = victim_client ? roster.team_of(*victim_client) : nullptr;
    const TeamSide ks = killer_team ? killer_team->side : kNoTeam;
    const TeamSide vs = victim_team ? victim_team->side : kNoTeam;
    const bool team_kill = ks != kNoTeam && ks == vs;
    if (!scrum) {
      // In a team game a kill pays nothing between teammates or when neither side has a team.
      // Otherwise the killer and its team get 2 each.
      const bool no_reward = team_game && (team_kill || (ks == kNoTeam && vs == kNoTeam));
      if (!no_reward) score_client(host, killer_client, 2, 2);
    }
    if (ClientRecord* rec = roster.record_mut(killer_client)) {
      rec->kills = rec->kills.value_or(0) + 1;
    }
    if (!scrum) {
      // The victim always loses 1 here, but in a team game its team loses 1 only for a team kill;
      // a kill by the other side costs the team nothing.
      const double team_penalty = team_game ? (team_kill ? -1 : 0) : -1;
      score_client(host, victim_client, -1, team_penalty);
    }
  } else {
    message_all(host, msg::MsgKind::MsgClientKilled{name_of(victim_client), msg::Value{}},
                msg::Value::tagged("%1 has been eliminated!"));
    if (!scrum) score_client(host, victim_client, -1, team_game ? 0 : -1);
  }

  if (!victim_client) return;
  const ClientRecord* rec = roster.record(victim_client);
  // Bots are spawned again at once, with no prompt and no timer.
  if (rec && rec->ai) {
    spawn_bot(host, *victim_client);
    return;
  }
  // The client keeps its link to the dead tank here, because respawn_request needs it to find the
  // corpse when the player asks to respawn.
  if (!setup.player_ai) {
    center_print_to(host, victim_client,
                    "Your brain has been separated from your tank, press SPACE.", '1');
  } else {
    // Dropping the link makes respawn_request ignore the player until the timer fires, so the
    // timed respawn is not doubled by a manual one.
    if (auto it = roster.clients.find(*victim_client); it != roster.clients.end()) {
      it->second.tank.reset();
    }
    timers.schedule(host, 4000, timers::Respawn{*victim_client});
  }
}

// Gives no client unless the tank is on the roster, still exists in the world, and belongs to a
// client that is itself still on the roster.
std::optional<ClientId> Server::kda_client_of(host::World& world, EntityId tank) const {
  const auto it = roster.tanks.find(tank);
  if (it == roster.tanks.end() || !it->second.client || !world.entity_exists(tank)) {
    return std::nullopt;
  }
  if (!roster.clients.contains(*it->second.client)) return std::nullopt;
  return it->second.client;
}

void Server::count_kda(host::Roles<host::World, host::Network> host,
                       const std::vector<combat::KdaEvent>& events, std::int64_t now_ms) {
  const bool running = round_running.value_or(false);
  // Clears the tallies only on the step from not running to running. They survive the end of a
  // round, so the last results stay until the next one starts.
  if (running && !scoreboard.round_seen) {
    scoreboard.kda.clear();
    scoreboard.hits.clear();
    scoreboard.changed = true;
  }
  scoreboard.round_seen = running;

  for (const combat::KdaEvent& event : events) {
    if (const auto* hit = std::get_if<combat::KdaEvent::Hit>(&event.body)) {
      // Hits by tanks without a client are not remembered and so can never become assists.
      if (auto attacker = kda_client_of(host.world, hit->attacker)) {
        scoreboard.hit(hit->victim, *attacker, now_ms);
      }
      continue;
    }
    const auto& kill = std::get<combat::KdaEvent::Kill>(event.body);
    const std::optional<ClientId> victim_client = kda_client_of(host.world, kill.victim);
    const std::optional<ClientId> killer_client =
        kill.killer ? kda_client_of(host.world, *kill.killer) : std::nullopt;
    std::vector<std::pair<ClientId, std::optional<TeamId>>> team_list;
    if (roster.teams) {
      const auto add = [&](ClientId id) { team_list.emplace_back(id, roster.team_id_of(id)); };
      if (victim_client) add(*victim_client);
      if (killer_client) add(*killer_client);
      // The attackers must be collected before scoreboard.kill, which erases the victim's hits. A
      // client may be listed twice; the lookup takes the first match.
      if (const auto it = scoreboard.hits.find(kill.victim); it != scoreboard.hits.end()) {
        for (const auto& entry : it->second) add(entry.first);
      }
    }
    const std::vector<ClientId> assists = scoreboard.kill(
        kill.victim, victim_client, killer_client, now_ms, roster.teams.has_value(), team_list);
    // In scrum the assists are still tallied on the scoreboard but earn no points.
    if (!setup.scrum) {
      for (ClientId id : assists) score_client(host.net, id, 1, 1);
    }
  }
}

}  // namespace bv_gameplay::server
