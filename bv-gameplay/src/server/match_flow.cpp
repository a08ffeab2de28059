// The match flow: the server's creation and teardown, the two-stage mission load, the end of a
// mission and the choice of the next one, and the rounds played inside a loaded mission with
// their clock and their end.
//
// The order of the host calls is what clients and the engine see of a mission change, so each
// operation makes its calls in one fixed order.

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "bv_base/legacy.hpp"
#include "bv_base/obfuscation.hpp"
#include "bv_base/text.hpp"
#include "bv_gameplay/server/server.hpp"
#include "bv_gameplay/server/respawn.hpp"

namespace bv_gameplay::server {

namespace {

using host::SettingId;

// Seconds of the setup as a timer delay: round(s * 1000) clamped to the u32 range.
std::uint32_t seconds_ms(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  // The negated test also catches NaN, so zero, negative and undefined delays all become 0.
  if (!(ms > 0)) return 0;
  // The bound is checked before the cast because converting an out-of-range double to an integer
  // is undefined. 5,000,000 s would be 5e9 ms and becomes 4294967295.
  if (ms >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(ms);
}

// How the server browser names the host's platform.
std::string platform_label(std::string_view platform) {
  const std::string p = bv_base::text::ascii_lower(platform);
  if (p == "macos") return "Mac";
  if (p == "windows") return "Windows";
  // An empty label still leaves its tab in the mission string, so the later fields keep their
  // places.
  if (p == "x86unix") return "";
  return "Unknown";
}

// The world a mission path belongs to by its name; 0 when it names none.
int world_number(std::string_view mission) {
  // The mark may stand anywhere in the path and in either case: "missions/BV2_x.ron" gives 2. The
  // tests run in order, so a path with two marks takes the lower number.
  const std::string m = bv_base::text::ascii_lower(mission);
  if (m.find("bv1_") != std::string::npos) return 1;
  if (m.find("bv2_") != std::string::npos) return 2;
  if (m.find("bv3_") != std::string::npos) return 3;
  return 0;
}

// Selects pending stage 2 loads, for teardowns that would otherwise leave one to fire on a deleted
// server group.
bool is_load_objects(const timers::Timer& t) {
  return std::holds_alternative<timers::LoadObjects>(t);
}

// An unset value becomes empty text, which stays distinct from "0".
std::string opt_int(const std::optional<std::int32_t>& v) {
  return v ? std::to_string(*v) : std::string{};
}

}  // namespace

// Empties the slot before cancelling, then hands the id to both the timer table and the clock,
// which each know the timer. An empty slot does nothing, so callers need not check first.
void Server::cancel_timer(host::Clock& clock, std::optional<TimerId>& slot) {
  const std::optional<TimerId> id = slot;
  slot.reset();
  if (!id) return;
  timers.take(*id);
  clock.cancel(*id);
}

// --- server and missions -------------------------------------------------------------------

void Server::create_server(ServerHost& host, bool networked, std::string_view mission) {
  // Refused before the teardown, so this call leaves a running game as it was.
  if (mission.empty()) {
    host.error("createServer: mission name unspecified");
    return;
  }
  // The text may be the session's own mission, which the teardown changes.
  const std::string path(mission);
  // The teardown comes before the session fields are written because it resets networked itself.
  destroy_server(host);
  session.player_count = 0;
  session.mission_seq = 0;
  session.networked = networked;
  if (networked) {
    host.echo("Starting multiplayer mode");
    host.set_net_port(host.setting(SettingId::Port));
    host.allow_connections(true);
    if (!bv_base::text::iequals(host.setting(SettingId::DisplayOnMaster), "never")) {
      timers.schedule(host, 0, timers::StartHeartbeat{});
    }
  }
  host.new_server_group();
  server_created(host);
  // Immediate, so both load stages run within this call and the object delay is not waited for.
  load_mission(host, path, true);
}

// Takes the game down from the inside out: vote, session state, bots and teams, mission, cleanup
// entities, server group, and at last the clients. It may run with no server up, since the group
// steps ask first whether there is a group.
void Server::destroy_server(ServerHost& host) {
  // remove_client recounts the votes while a ballot is open, so the vote is closed before any
  // client goes.
  map_vote.close(host, timers);
  session.next_mission.reset();
  session.objects_loaded = false;
  session.networked.reset();
  host.allow_connections(false);
  host.stop_heartbeat();
  // The mode flags are cleared only while a server group exists. launch_campaign relies on this:
  // its first teardown deletes the group, so the second one, inside create_server, leaves the
  // setup written in between.
  if (host.server_group_exists()) server_destroyed(host);
  if (host.mission_group_exists()) delete_mission_group(host);
  delete_cleanup(host);
  if (host.server_group_exists()) {
    timers.cancel_where(host, is_load_objects);
    host.delete_server_group();
  }
  // Takes the front id each time because remove_client changes this list. The loop ends only
  // because that call takes the id out of broadcast.
  while (!roster.broadcast.empty()) {
    const ClientId id = roster.broadcast.front();
    if (roster.is_player(id)) {
      dropped(host, id);
      host.delete_connection(id, "");
    }
    remove_client(host, id);
  }
  host.delete_defs();
}

void Server::server_created(ServerHost& host) {
  // The campaign forces its own mode, and must do so before the game type and the teams are
  // derived from these switches.
  if (setup.is_solo_campaign()) {
    setup.scrum = false;
    setup.teams = true;
  }
  session.game_type = setup.game_type();
  round_started_at = 0;
  if (setup.teams) {
    roster.teams.emplace();
    const TeamId blue = take_id();
    roster.teams->push_back(Team{"Blue Team", "Blue", 0, 0, {}, blue, kBlue});
    const TeamId green = take_id();
    roster.teams->push_back(Team{"Green Team", "Green", 0, 0, {}, green, kGreen});
  }
  host.exec_server_data();
  if (setup.is_solo_campaign()) {
    solo.start_campaign(host);
  } else {
    roster.bots.emplace();
    // The slot index is passed on, not a running count: if slot 1 names an unknown tank, slots 0
    // and 2 still become bots under their own numbers.
    for (std::uint32_t slot = 0; slot < bot_slots.size(); ++slot) {
      if (host.data().tanks.find(bot_slots[slot].tank)) add_bot(host, slot);
    }
  }
  sync_groups(host);
  refresh_player_list();
  round_started_at = host.sim_time();
}

void Server::server_destroyed(host::Roles<host::World, host::Clock, host::Network> host) {
  if (roster.bots) {
    // A copy, because remove_client edits the bot list during the loop.
    const std::vector<ClientId> copy = *roster.bots;
    for (ClientId id : copy) remove_client(host, id);
    roster.bots.reset();
  }
  roster.teams.reset();
  // Sent after bots and teams are reset, so the network layer is told of empty groups.
  sync_groups(host.net);
  setup.target_practice = false;
  cancel_timer(host.clock, round_timer);
  cancel_timer(host.clock, solo.timer);
  // Only a campaign changes the scales, so only its end puts them back to 1. The flag has to be
  // read before it is cleared.
  if (setup.is_solo_campaign()) {
    setup.solo_campaign = false;
    solo.apply_scales(host.world, 1.0f, 1.0f, 1.0f);
  }
}

// Stage 1 ends the old mission and announces the new one; stage 2, load_mission_objects, runs the
// mission file at once or from a timer. A rules change here must hold for the gap between them,
// when objects_loaded is false and no round runs.
void Server::load_mission(ServerHost& host, std::string_view mission, bool immediate) {
  const std::string path(mission);
  vote_failed(host, "the map changed");
  end_mission(host);
  host.echo(fmt::format("*** LOADING MISSION: {}", path));
  host.echo("*** Stage 1 load");
  // One snapshot serves the three loops, so the same clients get every message, and each loop ends
  // for all of them before the next starts.
  const std::vector<ClientId> targets = roster.broadcast;
  for (ClientId id : targets) host.send(id, msg::ServerMsg::ClearCenterPrint{});
  for (ClientId id : targets) host.send(id, msg::ServerMsg::ClearBottomPrint{});
  ++session.mission_seq;
  session.objects_loaded = false;
  session.mission = path;
  mission_info = host.load_info(path);
  for (ClientId id : targets) send_mission_name(host, id);
  // Only a networked game waits, and an unset networked counts as networked.
  if (!immediate && session.networked.value_or(true)) {
    timers.schedule(host, setup.object_delay, timers::LoadObjects{});
  } else {
    load_mission_objects(host);
  }
}

// Either early return leaves objects_loaded false and starts no round.
void Server::load_mission_objects(host::Roles<host::Clock, host::Network, host::Shell> host) {
  host.clock.echo("*** Stage 2 load");
  const std::string path = session.mission;
  if (!host.shell.is_file(path)) {
    host.clock.error(fmt::format("Could not find mission {}", path));
    return;
  }
  host.shell.exec_mission(path);
  if (!host.shell.mission_group_exists()) {
    host.clock.error(fmt::format("No 'MissionGroup' found in mission \"{}\".", path));
    return;
  }
  // Must exist before start_round, which adds the tank marker to it, and before entities are
  // added, since cleanup_add drops them when there is no list.
  cleanup.emplace();
  host.clock.echo("*** Mission loaded");
  session.objects_loaded = true;
  // The list may change while the mission is sent, so its length is read at each step.
  for (std::size_t i = 0; i < roster.broadcast.size(); ++i) {
    const ClientId id = roster.broadcast[i];
    if (roster.is_player(id)) send_mission(host, id);
  }
  start_round(host);
}

// Does nothing without a mission group, as on the first load of a new server. Otherwise it clears
// the round flags, without which start_round would refuse the next round.
void Server::end_mission(ServerHost& host) {
  if (!host.mission_group_exists()) return;
  host.echo("*** ENDING MISSION");
  cancel_timer(host, round_timer);
  round_running = false;
  cycle_pending = false;
  const std::vector<ClientId> targets = roster.broadcast;
  for (ClientId id : targets) {
    if (roster.is_player(id)) {
      send_mission_end(host, id);
      host.reset_replication(id);
    }
    if (const auto it = roster.clients.find(id); it != roster.clients.end()) {
      // The record lets go of its tank before delete_cleanup deletes the entity, so it never names
      // a dead one.
      it->second.tank.reset();
    }
  }
  // This order matters: delete_mission_group reads the cleanup list to find whose timers to
  // cancel, and delete_cleanup empties that list.
  delete_mission_group(host);
  delete_cleanup(host);
  timers.cancel_where(host, is_load_objects);
  host.delete_server_group();
  host.new_server_group();
}

// Cancels the timers of directly listed entities before the group goes. Tanks behind the tank
// marker are not gathered here; delete_cleanup handles theirs.
void Server::delete_mission_group(host::Roles<host::Clock, host::Shell> host) {
  std::vector<EntityId> entities;
  if (cleanup) {
    for (const CleanupItem& item : *cleanup) {
      if (const auto* e = std::get_if<EntityId>(&item.body)) entities.push_back(*e);
    }
  }
  cancel_entity_timers(host.clock, entities);
  host.shell.delete_mission_group();
}

// Peeks without changing anything: a chosen next mission wins, then the entry after the current
// one, wrapping round. With three entries and the last one running, (2 + 1) % 3 = 0 gives the
// first. A repeated entry counts at its first place.
std::string Server::next_mission() const {
  if (session.next_mission) return *session.next_mission;
  const std::vector<std::string>& rotation = setup.rotation;
  if (rotation.empty()) return session.mission;
  for (std::size_t i = 0; i < rotation.size(); ++i) {
    if (bv_base::text::iequals(rotation[i], session.mission)) {
      return rotation[(i + 1) % rotation.size()];
    }
  }
  // The running mission is not in the rotation, so the rotation starts from its top.
  return rotation.front();
}

// Unlike next_mission, this uses up the chosen mission, so the choice holds for one change only.
std::string Server::next_in_rotation() {
  if (session.next_mission || !setup.random_rotation) {
    std::string next = next_mission();
    session.next_mission.reset();
    return next;
  }
  std::vector<std::string> candidates;
  for (const std::string& entry : setup.rotation) {
    // Leaving out the running mission keeps a random rotation from playing a map twice in a row.
    if (!bv_base::text::iequals(entry, session.mission)) candidates.push_back(entry);
  }
  if (!candidates.empty()) {
    const std::uint32_t pick =
        rng.get_random_max(static_cast<std::int32_t>(candidates.size() - 1));
    return candidates[pick];
  }
  // Reached when every entry is the running mission or there are none; no random number is drawn.
  return setup.rotation.empty() ? session.mission : setup.rotation.front();
}

void Server::next_round(ServerHost& host) {
  cycle_pending = false;
  const std::string next = setup.is_solo_campaign() ? solo.next_level(host) : next_in_rotation();
  load_mission(host, next, false);
}

// --- rounds --------------------------------------------------------------------------------

void Server::start_round(host::Roles<host::Clock, host::Network, host::Shell> host) {
  if (round_running.value_or(false)) {
    host.clock.error("startGame: End the game first!");
    return;
  }
  // The round clock does not start here but when the first client enters, in enter_game.
  clock_started = false;
  const std::string label = platform_label(host.shell.platform());
  session.mission_string =
      fmt::format("{}\t{}\t{}\t0", label, world_number(session.mission), mission_info);
  const std::vector<ClientId> targets = roster.broadcast;
  for (ClientId id : targets) {
    host.net.send(id, msg::ServerMsg::GameStart{});
    if (ClientRecord* rec = roster.record_mut(id)) {
      rec->score = 0.0;
      rec->kills = 0;
      rec->deaths = 0;
    }
  }
  if (roster.teams) {
    for (Team& team : *roster.teams) team.score = 0.0;
  }
  if (setup.is_solo_campaign()) {
    // Overwrites the 0 set in the loop above, so the campaign total carries over.
    if (ClientRecord* rec = roster.record_mut(roster.local_player())) rec->score = rec->total_score;
    round_timer.reset();
    solo.timer.reset();
  } else {
    roster.tank_list.emplace();
    // The marker's place in the list decides when delete_cleanup removes the tanks: after whatever
    // is added later, before whatever was added earlier.
    if (cleanup) cleanup->push_back(CleanupItem{CleanupItem::Tanks{}});
    if (roster.bots) {
      for (ClientId id : *roster.bots) {
        if (ClientRecord* rec = roster.record_mut(id)) rec->score = 0.0;
      }
    }
  }
  refresh_player_list();
  round_running = true;
  round_started_at = host.clock.sim_time();
}

// Puts one client into the round. The first to enter also starts the clock and places the balls
// and bots; later ones only get the remaining time and a tank.
void Server::enter_game(ServerHost& host, ClientId client) {
  const bool first = !clock_started;
  const bool solo_game = setup.is_solo_campaign();
  const double limit = setup.time_limit;
  if (first) {
    // Left to fire: the previous round's timers were cancelled when it ended.
    solo.timer.reset();
    round_timer.reset();
    round_started_at = host.sim_time();
    if (!solo_game) {
      // A limit of 600 s sets the warning at 565 s, and round_warning then times the last 35. A
      // limit of 35 s or less skips the warning, and 0 sets no timer.
      if (limit > 35.0) {
        round_timer = timers.schedule(host, seconds_ms(limit - 35.0), timers::RoundWarning{});
      } else if (limit != 0.0) {
        round_timer = timers.schedule(host, seconds_ms(limit), timers::TimeLimit{});
      }
    }
  }
  if (!solo_game) {
    const std::uint32_t elapsed = host.sim_time() - round_started_at;
    // Someone entering 90 s into a 600 s round is sent 510. With no limit the value is negative,
    // the time played so far.
    const double left = limit - static_cast<double>(elapsed) / 1000.0;
    if (ClientRecord* rec = roster.record_mut(client)) rec->clock = left;
    host.send(client, msg::ServerMsg::SyncClock{state::secs_text(left), "0", false});
  } else {
    solo.timer = start_solo_spawner(host);
    const std::optional<ClientId> local = roster.local_player();
    const state::Campaign level = solo.level();
    using Hud = msg::HudMsg::Kind;
    const auto hud = [&](Hud kind, std::string text) {
      host.hud(client, msg::HudMsg(kind, std::move(text)));
    };
    ClientRecord* rec = roster.record_mut(local);
    if (level.kind == state::LevelKind::Brain) {
      const double m = level.max_mission_ticks;
      hud(Hud::ClockShowTime, bv_base::legacy::format_g(1.0 + 5.0 * m));
      hud(Hud::ClockSetTime, bv_base::legacy::format_g(5.0 * m));
      const auto brains = host.group("BrainGroup");
      if (rec) {
        rec->brains = 0;
        // Without a BrainGroup the goal stays unset, and the display gets empty text instead of a
        // number.
        rec->brain_goal = brains ? std::optional<std::int32_t>(static_cast<std::int32_t>(
                                       brains->size()))
                                 : std::nullopt;
      }
      hud(Hud::BrainsMax, rec ? opt_int(rec->brain_goal) : std::string{});
      hud(Hud::BrainsCount, rec ? opt_int(rec->brains) : std::string{});
      hud(Hud::BrainsVisible, "1");
    } else {
      hud(Hud::ClockShowTime, "-1");
      hud(Hud::ClockVisible, "0");
      if (rec) {
        rec->brains = 0;
        rec->brain_goal = 0;
      }
      hud(Hud::BrainsVisible, "0");
    }
  }
  if (ClientRecord* rec = roster.record_mut(client)) rec->score = 0.0;
  spawn_player(host, client);
  if (first) {
    if (solo_game) {
      spawn_solo_start_bots(host);
    } else if (setup.scrum) {
      if (const auto ball = host.data().balls.find("DefaultFlag")) {
        if (const auto flag = host.new_flag(*ball)) {
          // Listed for cleanup so that the ball goes with the round.
          cleanup_add(*flag);
          host.set_transform(*flag, respawn::vector_add(spawn_point(host, ""), "0 0 10"));
          if (const auto goal = place_goal(host)) host.set_goal(*flag, *goal);
        }
      }
    } else if (const auto start = practice_ball_start(host)) {
      if (const auto ball = host.data().balls.find("PracticeBallData")) {
        if (const auto flag = host.new_flag(*ball)) {
          cleanup_add(*flag);
          host.set_transform(*flag, *start);
        }
      }
    }
    if (!solo_game && roster.bots) {
      const std::vector<ClientId> copy = *roster.bots;
      for (ClientId bot : copy) spawn_bot(host, bot);
    }
  }
  // Set last, so the spawn calls above still see the clock as not started.
  clock_started = true;
}

void Server::round_warning(host::Roles<host::Clock, host::Network> host) {
  const std::vector<ClientId> targets = roster.broadcast;
  // The 35 here and in the timer below must match the 35 taken off the limit in enter_game, or the
  // round's length changes.
  for (ClientId id : targets) host.net.send(id, msg::ServerMsg::SyncClock{"35", "1", false});
  round_timer = timers.schedule(host.clock, 35000, timers::TimeLimit{});
}

// Asks for the round to end from a timer instead of inside the caller. The pending flag makes
// several requests count as one until next_round or end_mission clears it.
void Server::cycle_round(host::Clock& clock) {
  if (cycle_pending.value_or(false)) return;
  cycle_pending = true;
  // A pending warning or limit must not fire later, in the next round.
  cancel_timer(clock, round_timer);
  round_timer = timers.schedule(clock, 0, timers::RoundOver{});
}

// Ends the round but keeps the mission loaded: only the cleanup entities go, so start_round can
// run again on the same map.
void Server::end_round(host::Roles<host::World, host::Clock, host::Network> host) {
  if (!round_running.value_or(false)) {
    host.clock.error("endGame: No game running!");
    return;
  }
  cancel_timer(host.clock, round_timer);
  cancel_timer(host.clock, solo.timer);
  vote_failed(host, "the round is over");
  const int free_for_all = !setup.teams && !setup.scrum && !setup.is_solo_campaign() ? 1 : 0;
  namespace ob = bv_base::obfuscation;
  const std::vector<ClientId> targets = roster.broadcast;
  for (ClientId id : targets) {
    const ClientRecord* rec = roster.record(id);
    // Stays empty when the client has no record or never got a clock; the key is then made from
    // the suffix alone.
    const std::string time = rec && rec->clock ? state::secs_text(*rec->clock) : std::string{};
    const std::string kills = rec ? opt_int(rec->kills) : std::string{};
    const std::string deaths = rec ? opt_int(rec->deaths) : std::string{};
    const std::string key = ob::strswiz(time + std::string(ob::keys::game_end_suffix),
                                        ob::keys::game_end_count);
    // Five kills and two deaths in a free-for-all make the text "1 5 2" before encoding.
    const std::string text =
        ob::strfrip(key, fmt::format("{} {} {}", free_for_all, kills, deaths));
    // The time goes out first because the key that encodes the text after it is made from it.
    host.net.game_end_key(id, time);
    host.net.send(id, msg::ServerMsg::GameEnd{text});
  }
  host.clock.echo("*** MISSION RESET");
  delete_cleanup(host);
  // A fresh list, since cleanup_add would drop the next round's entities without one.
  cleanup.emplace();
  round_running = false;
}

}  // namespace bv_gameplay::server
