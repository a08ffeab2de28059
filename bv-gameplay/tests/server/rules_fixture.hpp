// A server with a fake host, and helpers to populate it the way the join code and the match
// flow would.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bv_gameplay/server/server.hpp"
#include "bv_gameplay/testing/fake_host.hpp"

namespace bv_gameplay::server::test {

using testing::FakeHost;

struct Rules {
  FakeHost host;
  Server server;

  ClientId join(std::uint8_t kind = kRemoteClient) { return server.add_client(host, kind); }
  // A bot as the bot code makes one: kind 4, in `bots`, with an AI name.
  ClientId bot(std::string_view name) {
    const ClientId id = server.add_client(host, kBotClient);
    if (!server.roster.bots) server.roster.bots.emplace();
    server.roster.bots->push_back(id);
    server.roster.clients.at(id).display_name = fmt::format("\x10\x0c{}\x11", name);
    server.roster.clients.at(id).record->ai = "BotAI";
    return id;
  }
  // The two teams of a team game, with ids from the server's counter.
  void make_teams() {
    server.roster.teams.emplace();
    server.roster.teams->push_back(Team{"Blue Team", "Blue", 0, 0, {}, server.next_id++, kBlue});
    server.roster.teams->push_back(Team{"Green Team", "Green", 0, 0, {}, server.next_id++, kGreen});
  }
  void put_on_team(ClientId id, TeamSide side) {
    server.roster.clients.at(id).team = side;
    for (Team& t : *server.roster.teams) {
      if (t.side == side) t.members.push_back(id);
    }
  }
  // A tank in the world owned by a client (none for an ownerless tank).
  EntityId tank(std::optional<ClientId> owner) {
    const EntityId id = host.add_entity();
    server.roster.tanks[id] = TankInfo{owner};
    if (owner) server.roster.clients.at(*owner).tank = id;
    return id;
  }
  void set(host::SettingId id, std::string value) { host.settings[id] = std::move(value); }
};

}  // namespace bv_gameplay::server::test
