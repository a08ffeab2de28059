/*
 * Gives meaning to the ids a clock hands out: each scheduled id is paired with a Timer variant
 * that says what to do when it comes due. Server::fire takes the entry out of the map and visits
 * it with Fire, which calls back into the server or the host. Since the entry is gone before the
 * action runs, an action can schedule or cancel timers without meeting its own. Round flow is a
 * chain of such timers: the time limit schedules the round's end, and that schedules the next
 * round after the intermission.
 */
#include "bv_gameplay/server/timers.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace timers {

// Four kinds carry a client; for the rest, RestorePickup with its entity included, the result is
// empty.
std::optional<ClientId> client_of(const Timer& timer) {
  if (const auto* t = std::get_if<Respawn>(&timer)) return t->client;
  if (const auto* t = std::get_if<ClientSound>(&timer)) return t->client;
  if (const auto* t = std::get_if<Unmute>(&timer)) return t->client;
  if (const auto* t = std::get_if<FloodDecay>(&timer)) return t->client;
  return std::nullopt;
}

TimerId Timers::schedule(host::Clock& clock, std::uint32_t delay_ms, Timer timer) {
  // The clock has to go first, because the id it returns is the key under which the timer is
  // stored.
  const TimerId id = clock.schedule(delay_ms);
  insert(id, std::move(timer));
  return id;
}

void Timers::cancel_where(host::Clock& clock, const std::function<bool(const Timer&)>& test) {
  // Ids are gathered before anything is erased, since erasing the current entry inside the range
  // loop would invalidate its iterator.
  std::vector<TimerId> doomed;
  for (const auto& [id, timer] : pending_) {
    if (test(timer)) doomed.push_back(id);
  }
  for (TimerId id : doomed) {
    pending_.erase(id);
    clock.cancel(id);
  }
}

std::optional<Timer> Timers::take(TimerId id) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the stored timer.
  Timer timer = std::move(it->second);
  pending_.erase(it);
  return timer;
}

std::uint32_t intermission_delay(std::uint32_t intermission_s) {
  const double ms = std::round(static_cast<double>(static_cast<float>(intermission_s)) * 1000.0);
  if (!(ms > 0)) return 0;
  // Converting a double beyond the target's range is undefined, so long delays stop at the largest
  // value: 4294967 s gives 4294967000 ms, while 4294968 s gives 4294967295.
  if (ms >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(ms);
}

}  // namespace timers

namespace {

// Dispatch of one due timer; the kinds that name a client or an entity check it still exists.
struct Fire {
  Server& server;
  ServerHost& host;

  void operator()(const timers::RoundWarning&) { server.round_warning(host); }
  void operator()(const timers::TimeLimit&) {
    // A limit below one second counts as none; a round end already on its way wins.
    if (std::trunc(server.setup.time_limit) == 0.0f) return;
    if (server.cycle_pending.value_or(false)) return;
    // Set before the round end is queued, so that another TimeLimit firing in the meantime returns
    // at the check above.
    server.cycle_pending = true;
    server.round_timer = server.timers.schedule(host, 0, timers::RoundOver{});
  }
  void operator()(const timers::RoundOver&) {
    server.end_round(host);
    // Assigned after end_round, so round_timer names the NextRound timer whatever end_round left
    // in it.
    server.round_timer = server.timers.schedule(
        host, timers::intermission_delay(server.setup.intermission), timers::NextRound{});
  }
  void operator()(const timers::NextRound&) { server.next_round(host); }
  void operator()(const timers::SoloTick&) { server.solo_tick(host); }
  void operator()(const timers::EndRound&) { server.end_round(host); }
  void operator()(const timers::PracticeDone&) { server.target_practice_done(host); }
  void operator()(const timers::BalanceBots&) { server.balance_bots(host); }
  void operator()(const timers::RefreshPlayers&) { server.refresh_player_list(); }
  void operator()(const timers::ResetDefaults&) {
    host.echo("Resetting server defaults...");
    // A copy, so the name handed to load_mission stays intact even if session.mission is rewritten
    // during the load.
    const std::string mission = server.session.mission;
    server.load_mission(host, mission, false);
  }
  void operator()(const timers::StartHeartbeat&) { host.start_heartbeat(); }
  void operator()(const timers::LoadObjects&) { server.load_mission_objects(host); }
  void operator()(const timers::Respawn& t) {
    if (server.roster.clients.contains(t.client)) server.spawn_player(host, t.client);
  }
  void operator()(const timers::ClientSound& t) {
    const auto it = server.roster.clients.find(t.client);
    if (it != server.roster.clients.end() && it->second.kind <= kQuietClient) {
      host.play2d(t.client, t.sound);
    }
  }
  void operator()(const timers::RestorePickup& t) {
    if (host.entity_exists(t.entity)) host.set_pickup_def(t.entity, t.pickup);
  }
  void operator()(const timers::Unmute& t) {
    const auto it = server.roster.clients.find(t.client);
    if (it != server.roster.clients.end()) it->second.muted = false;
  }
  void operator()(const timers::FloodDecay& t) {
    const auto it = server.roster.clients.find(t.client);
    // The test against zero keeps a late decay from pushing the count below it.
    if (it != server.roster.clients.end() && it->second.flood_count > 0) --it->second.flood_count;
  }
  // The timeout's own entry has already been taken by fire, so when vote_failed closes the ballot
  // its take finds nothing.
  void operator()(const timers::VoteTimeout&) { server.vote_failed(host, "time is up"); }
};

}  // namespace

void Server::fire(ServerHost& host, TimerId id) {
  std::optional<timers::Timer> timer = timers.take(id);
  // An id whose timer was cancelled or already taken has no entry and is ignored.
  if (!timer) return;
  std::visit(Fire{*this, host}, *timer);
}

void Server::cancel_entity_timers(host::Clock& clock, const std::vector<EntityId>& entities) {
  // Timers of other kinds fail the test and stay pending. The list can be captured by reference
  // because cancel_where runs the test before it returns.
  timers.cancel_where(clock, [&entities](const timers::Timer& t) {
    const auto* restore = std::get_if<timers::RestorePickup>(&t);
    return restore && std::find(entities.begin(), entities.end(), restore->entity) != entities.end();
  });
}

}  // namespace bv_gameplay::server
