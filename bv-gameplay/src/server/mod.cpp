/*
 * Keeps the server's shared bookkeeping in step as clients and entities come and go. Client
 * changes go to the roster first and are then reported to the network through sync_groups.
 * Entities of a round are collected in the cleanup list and deleted together at its end, along
 * with their tank records, hits and timers.
 */
#include <utility>

#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

Server::Server() = default;

ClientId Server::add_client(host::Roles<host::Clock, host::Network> host, std::uint8_t kind) {
  const ClientId id = take_id();
  Client client;
  // A bare client gets no record, so code that looks one up must accept finding none.
  if (kind != kBareClient) client.record = ClientRecord{};
  client.id = id;
  client.kind = kind;
  client.joined_at = host.clock.sim_time();
  roster.add(std::move(client));
  sync_groups(host.net);
  return id;
}

void Server::remove_client(host::Roles<host::Clock, host::Network> host, ClientId id) {
  roster.remove(id);
  scoreboard.kda.erase(id);
  timers.cancel_where(host.clock,
                      [id](const timers::Timer& t) { return timers::client_of(t) == id; });
  sync_groups(host.net);
  // One voter fewer can settle an open vote, so it is recounted after the roster has changed.
  if (map_vote.ballot) vote_count(host);
}

void Server::sync_groups(host::Network& net) const {
  std::vector<std::pair<TeamId, std::string>> team_list;
  if (roster.teams) {
    for (const Team& team : *roster.teams) {
      team_list.emplace_back(team.id, std::string(team_internal_name(team.side)));
    }
  }
  net.groups_changed(roster.broadcast, roster.bots ? *roster.bots : std::vector<ClientId>{},
                     team_list);
}

void Server::cleanup_add(EntityId entity) {
  if (cleanup) cleanup->push_back(CleanupItem{entity});
}

void Server::delete_cleanup(host::Roles<host::World, host::Clock> host) {
  if (!cleanup) return;
  const std::vector<CleanupItem> items = std::move(*cleanup);
  // Emptied before anything is deleted, so an entity added meanwhile cannot alter the list being
  // walked.
  cleanup.reset();
  std::vector<EntityId> doomed;
  // Newest first: a list of ball, tank marker, flag with tanks t1 and t2 goes as flag, t2, t1,
  // ball.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (const auto* entity = std::get_if<EntityId>(&it->body)) {
      doomed.push_back(*entity);
    } else if (roster.tank_list) {
      const std::vector<EntityId> list = std::move(*roster.tank_list);
      roster.tank_list.reset();
      doomed.insert(doomed.end(), list.rbegin(), list.rend());
    }
  }
  for (EntityId entity : doomed) {
    // An entity may already be gone, but its records are still erased.
    if (host.world.entity_exists(entity)) host.world.delete_entity(entity);
    roster.tanks.erase(entity);
    scoreboard.hits.erase(entity);
  }
  cancel_entity_timers(host.clock, doomed);
}

void Server::delete_tank(host::World& world, EntityId tank) {
  if (world.entity_exists(tank)) world.delete_entity(tank);
  roster.tanks.erase(tank);
  // A tank that goes without being destroyed (its player left) takes its hits along; they
  // would otherwise stay until the next round, one entry for each player who came and went.
  scoreboard.hits.erase(tank);
  if (cleanup) {
    std::erase_if(*cleanup, [tank](const CleanupItem& item) {
      const auto* entity = std::get_if<EntityId>(&item.body);
      return entity && *entity == tank;
    });
  }
  if (roster.tank_list) std::erase(*roster.tank_list, tank);
}

}  // namespace bv_gameplay::server
