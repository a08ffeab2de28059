#include <algorithm>
#include <string>

#include "bv_base/text.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace {

template <class T>
void erase_all(std::vector<T>& list, const T& value) {
  list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

}  // namespace

std::string_view team_internal_name(TeamSide side) {
  switch (side) {
    case kBlue: return "BlueTeam";
    case kGreen: return "GreenTeam";
    default: return {};
  }
}

Server::Server() = default;

ClientId Server::add_client(host::Roles<host::Clock, host::Network> host, std::uint8_t kind) {
  const ClientId id = take_id();
  Client client;
  if (kind != kBareClient) client.record = ClientRecord{};
  client.id = id;
  client.kind = kind;
  client.joined_at = host.clock.sim_time();
  clients.insert_or_assign(id, std::move(client));
  if (kind <= kBareClient && kind != kQuietClient) broadcast.push_back(id);
  sync_groups(host.net);
  return id;
}

void Server::remove_client(host::Roles<host::Clock, host::Network> host, ClientId id) {
  clients.erase(id);
  erase_all(broadcast, id);
  if (bots) erase_all(*bots, id);
  if (teams) {
    for (Team& team : *teams) erase_all(team.members, id);
  }
  scoreboard.kda.erase(id);
  timers.cancel_where(host.clock,
                      [id](const timers::Timer& t) { return timers::client_of(t) == id; });
  sync_groups(host.net);
  if (map_vote.ballot) vote_count(host);
}

const ClientRecord* Server::record(std::optional<ClientId> target) const {
  if (!target) return nullptr;
  const auto it = clients.find(*target);
  if (it == clients.end() || !it->second.record) return nullptr;
  return &*it->second.record;
}

ClientRecord* Server::record_mut(std::optional<ClientId> target) {
  return const_cast<ClientRecord*>(std::as_const(*this).record(target));
}

std::pair<std::size_t, std::size_t> Server::counts() const {
  return {broadcast.size(), bots ? bots->size() : 0};
}

std::vector<std::optional<double>> Server::scores() const {
  std::vector<std::optional<double>> out;
  const auto add = [&](ClientId id) {
    const ClientRecord* rec = record(id);
    out.push_back(rec ? rec->score : std::nullopt);
  };
  for (ClientId id : broadcast) add(id);
  if (bots) {
    for (ClientId id : *bots) add(id);
  }
  return out;
}

std::optional<TeamSide> Server::team_named(std::string_view name) const {
  if (name.empty() || !teams) return std::nullopt;
  for (const Team& team : *teams) {
    if (bv_base::text::iequals(team_internal_name(team.side), name) ||
        std::to_string(team.id) == name) {
      return team.side;
    }
  }
  return std::nullopt;
}

std::string Server::team_short(TeamSide side) const {
  if (side == kNoTeam || !teams) return {};
  for (const Team& team : *teams) {
    if (team.side == side) return team.short_name;
  }
  return {};
}

std::optional<ClientId> Server::tank_client(EntityId tank) const {
  const auto it = tanks.find(tank);
  if (it == tanks.end() || !it->second.client) return std::nullopt;
  if (!clients.contains(*it->second.client)) return std::nullopt;
  return it->second.client;
}

void Server::sync_groups(host::Network& net) const {
  std::vector<std::pair<TeamId, std::string>> team_list;
  if (teams) {
    for (const Team& team : *teams) {
      team_list.emplace_back(team.id, std::string(team_internal_name(team.side)));
    }
  }
  net.groups_changed(broadcast, bots ? *bots : std::vector<ClientId>{}, team_list);
}

void Server::cleanup_add(EntityId entity) {
  if (cleanup) cleanup->push_back(CleanupItem{entity});
}

void Server::delete_cleanup(host::Roles<host::World, host::Clock> host) {
  if (!cleanup) return;
  const std::vector<CleanupItem> items = std::move(*cleanup);
  cleanup.reset();
  std::vector<EntityId> doomed;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (const auto* entity = std::get_if<EntityId>(&it->body)) {
      doomed.push_back(*entity);
    } else if (tank_list) {
      const std::vector<EntityId> list = std::move(*tank_list);
      tank_list.reset();
      doomed.insert(doomed.end(), list.rbegin(), list.rend());
    }
  }
  for (EntityId entity : doomed) {
    if (host.world.entity_exists(entity)) host.world.delete_entity(entity);
    tanks.erase(entity);
  }
  cancel_entity_timers(host.clock, doomed);
}

void Server::delete_tank(host::World& world, EntityId tank) {
  if (world.entity_exists(tank)) world.delete_entity(tank);
  tanks.erase(tank);
  if (cleanup) {
    std::erase_if(*cleanup, [tank](const CleanupItem& item) {
      const auto* entity = std::get_if<EntityId>(&item.body);
      return entity && *entity == tank;
    });
  }
  if (tank_list) erase_all(*tank_list, tank);
}

std::vector<ClientId> Server::humans() const {
  std::vector<ClientId> out;
  for (ClientId id : broadcast) {
    const auto it = clients.find(id);
    if (it != clients.end() && it->second.kind <= kRemoteClient) out.push_back(id);
  }
  return out;
}

std::vector<ClientId> Server::sound_targets() const {
  std::vector<ClientId> out;
  for (ClientId id : broadcast) {
    const auto it = clients.find(id);
    if (it != clients.end() && it->second.kind != kBareClient) out.push_back(id);
  }
  return out;
}

std::vector<ClientId> Server::team_members(TeamSide side) const {
  std::vector<ClientId> out;
  for (ClientId id : broadcast) {
    const auto it = clients.find(id);
    if (it != clients.end() && it->second.team == side) out.push_back(id);
  }
  return out;
}

Team* Server::team_of(ClientId client) {
  const auto it = clients.find(client);
  if (it == clients.end() || it->second.team == kNoTeam || !teams) return nullptr;
  for (Team& team : *teams) {
    if (team.side == it->second.team) return &team;
  }
  return nullptr;
}

std::optional<TeamId> Server::team_id_of(ClientId client) const {
  const Team* team = const_cast<Server*>(this)->team_of(client);
  return team ? std::optional<TeamId>(team->id) : std::nullopt;
}

}  // namespace bv_gameplay::server
