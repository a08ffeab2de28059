// The commands a connected client sends, each handed to the rule that handles it, and the two
// handled here: the respawn request and the player AI toggle.

#include <type_traits>

#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

// The branch is chosen at compile time from the type held in the command. The closing
// static_assert stops the build when a new command type has no branch of its own.
void Server::client_cmd(ServerHost& host, ClientId client, const msg::ClientCmd& command) {
  using C = msg::ClientCmd;
  std::visit(
      [&](const auto& cmd) {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, C::PhaseAck>) {
          phase_ack(host, client, cmd.phase, cmd.seq);
        } else if constexpr (std::is_same_v<T, C::SpawnPlayer>) {
          respawn_request(host, client);
        } else if constexpr (std::is_same_v<T, C::MessageSent>) {
          message_sent(host, client, cmd.text, false);
        } else if constexpr (std::is_same_v<T, C::TeamMessageSent>) {
          message_sent(host, client, cmd.text, true);
        } else if constexpr (std::is_same_v<T, C::Control>) {
          // The camera controls are the engine's own.
          if (cmd.kind == msg::ControlCmd::TogglePlayerAI) toggle_player_ai(host, client);
        } else if constexpr (std::is_same_v<T, C::CallVote>) {
          call_vote(host, client, cmd.mission);
        } else if constexpr (std::is_same_v<T, C::CastVote>) {
          // Only the value 1 is a yes; other values are passed on as false.
          cast_vote(host, client, cmd.vote == 1);
        } else {
          static_assert(std::is_same_v<T, C::MapList>);
          send_map_list(host, client);
        }
      },
      command.body);
}

void Server::respawn_request(ServerHost& host, ClientId client) {
  if (setup.is_solo_campaign()) {
    const ClientRecord* rec = roster.record(client);
    // Unset lives are treated like 0: the player gets the game over screen and no new tank.
    if (!rec || !rec->lives || *rec->lives == 0) {
      host.hud(client, msg::HudMsg(msg::HudMsg::Kind::SoloGameOver));
      return;
    }
  }
  const auto it = roster.clients.find(client);
  // A new tank is given only in place of a linked one that is a corpse, so requests from a living
  // player do nothing.
  if (it == roster.clients.end() || !it->second.tank) return;
  const EntityId tank = *it->second.tank;
  if (!host.entity_exists(tank) || !host.is_corpse(tank)) return;
  // The link goes before the spawn, so the old corpse cannot justify a second respawn.
  it->second.tank.reset();
  spawn_player(host, client);
}

void Server::toggle_player_ai(host::Roles<host::World, host::Shell> host, ClientId client) {
  if (host.shell.is_release()) return;
  const auto it = roster.clients.find(client);
  if (it == roster.clients.end()) return;
  const bool was_on = it->second.ai_enabled;
  // The flag flips even when the client has no tank in the world; only the change to the tank
  // itself is skipped then.
  it->second.ai_enabled = !was_on;
  const std::optional<EntityId> tank = it->second.tank;
  if (!tank || !roster.tanks.contains(*tank) || !host.world.entity_exists(*tank)) return;
  if (was_on) {
    host.world.set_ai(*tank, std::nullopt);
    return;
  }
  // Stays empty if the tank's definition cannot be found, and set_ai then gets the same value as
  // when switching off.
  std::optional<host::AiRef> ai;
  if (const auto def = host.world.tank_def(*tank)) {
    if (const data::TankDef* t = host.shell.data().tanks.get(*def)) ai = t->ai;
  }
  host.world.set_ai(*tank, ai);
}

}  // namespace bv_gameplay::server
