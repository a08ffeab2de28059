// Bots: the slot lists, the balancing of bots against humans, and adding, dropping and
// spawning one bot.

#include <algorithm>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "bv_base/fatal.hpp"
#include "bv_base/legacy.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace {

// The built-in slots: three bots a team, heavy to light on green, light to heavy on blue.
const state::BotSlot kDefaultBots[] = {
    {"GoldHeavyTank", "Hum [Bot]", "GreenTeam"},   {"SilverMediumTank", "Vov [Bot]", "GreenTeam"},
    {"BronzeLightTank", "Mal [Bot]", "GreenTeam"}, {"GoldLightTank", "Ri [Bot]", "BlueTeam"},
    {"SilverMediumTank", "Gul [Bot]", "BlueTeam"}, {"BronzeHeavyTank", "Gum [Bot]", "BlueTeam"},
};


}  // namespace

// Replaces the whole list. Bots in the game keep their slot numbers, which from then on refer to
// the new entries.
std::size_t Server::default_bots() {
  bot_slots.assign(std::begin(kDefaultBots), std::end(kDefaultBots));
  return bot_slots.size();
}

// Like default_bots(), but with the shell's settings; the returned count is 0 if these hold no
// bots.
std::size_t Server::bots_from_settings(host::Shell& shell) {
  bot_slots = shell.bot_settings();
  return bot_slots.size();
}

// Without teams there is one pass over all slots and humans, with the team id unused. With teams
// every team is balanced by itself, so one call can change one bot per team.
void Server::balance_bots(ServerHost& host) {
  if (!setup.teams) return balance_team_bots(host, false, 0);
  // The ids are collected first because a pass can add or drop a bot and so change the roster
  // while it runs.
  std::vector<TeamId> ids;
  if (roster.teams) {
    for (const Team& team : *roster.teams) ids.push_back(team.id);
  }
  for (TeamId id : ids) balance_team_bots(host, true, id);
}

// Adds or drops at most one bot, so a larger difference takes several calls. The aim is as many
// bots as there are usable slots, less one for every human after the first: with 6 slots and 3
// humans that is 4 bots.
void Server::balance_team_bots(ServerHost& host, bool per_team, TeamId team) {
  const std::size_t n = bot_slots.size();
  const std::int64_t half = static_cast<std::int64_t>(n / 2);

  std::vector<bool> occupied(n, false);
  if (roster.bots) {
    for (ClientId id : *roster.bots) {
      const ClientRecord* rec = roster.record(id);
      // A slot number can lie outside the list, for instance after the list was replaced by a
      // shorter one. Such a bot occupies no slot and is not counted.
      if (rec && rec->bot_slot && *rec->bot_slot >= 0 && static_cast<std::size_t>(*rec->bot_slot) < n) {
        occupied[static_cast<std::size_t>(*rec->bot_slot)] = true;
      }
    }
  }
  const auto side_in_team = [&](std::optional<TeamSide> side) {
    if (!side || !roster.teams) return false;
    return std::any_of(roster.teams->begin(), roster.teams->end(),
                       [&](const Team& t) { return t.side == *side && t.id == team; });
  };
  const auto slot_in_team = [&](std::size_t s) {
    return side_in_team(roster.team_named(bot_slots[s].team));
  };

  std::int64_t total = 0;
  std::int64_t taken = 0;
  const data::GameData& data = host.data();
  for (std::size_t s = 0; s < n; ++s) {
    // A slot whose tank is not in the game data counts neither as available nor as taken.
    if (!data.tanks.find(bot_slots[s].tank)) continue;
    if (per_team && !slot_in_team(s)) continue;
    ++total;
    if (occupied[s]) ++taken;
  }
  std::int64_t humans = 0;
  // Humans are counted from the broadcast list, to which add_bot() adds no one. In a team pass
  // only those whose side belongs to this team count.
  for (ClientId id : roster.broadcast) {
    if (!per_team) {
      ++humans;
    } else if (const auto it = roster.clients.find(id);
               it != roster.clients.end() && it->second.team != kNoTeam &&
               side_in_team(it->second.team)) {
      ++humans;
    }
  }

  // With 3 slots, 3 bots and 2 humans, 3 + 2 - 1 = 4 exceeds 3 and one bot goes; at 2 bots the sum
  // is 3 and nothing more happens. A single human never causes a drop.
  if (humans >= 2 && taken > 0 && taken + humans - 1 > total) {
    // Slots leave from the middle of each half outwards, second half first.
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(n); ++j) {
      // With 6 slots, half is 3 and j = 0 to 5 gives the slots 2, 5, 1, 4, 0, 3.
      const std::int64_t slot = (j % 2 == 1 ? 2 * half : half) - 1 - j / 2;
      // An odd count runs below the start: with 3 slots, half is 1 and j = 2 gives -1.
      if (slot < 0) continue;
      const auto s = static_cast<std::size_t>(slot);
      if (!occupied[s] || (per_team && !slot_in_team(s))) continue;
      // A copy is walked, because drop_bot() removes the client and the roster's own list can
      // change under the loop.
      const std::vector<ClientId> copy = roster.bots ? *roster.bots : std::vector<ClientId>{};
      for (ClientId id : copy) {
        const ClientRecord* rec = roster.record(id);
        if (rec && rec->bot_slot == slot) {
          host.echo("Dropping bot because human player joined");
          drop_bot(host, id);
          break;
        }
      }
      return;
    }
    return;
  }
  // With no humans the last test holds for any number of bots, so it is total > taken that stops
  // the filling once every slot is used.
  if (total > taken && n > 0 && total > taken + humans - 1) {
    // Slots fill from the start of each half, alternating halves. With an odd count the last
    // slot is in neither order; then no slot may qualify, and nothing is added.
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(n); ++j) {
      // With 6 slots the order is 0, 3, 1, 4, 2, 5, which lets both halves grow evenly.
      const auto s = static_cast<std::size_t>((j % 2 == 1 ? half : 0) + j / 2);
      if (occupied[s] || (per_team && !slot_in_team(s))) continue;
      host.echo("Adding bot because human player left");
      const ClientId bot = add_bot(host, static_cast<std::uint32_t>(s));
      spawn_bot(host, bot);
      return;
    }
  }
}

// Puts a bot client into the roster, gives it a side and announces it; the tank comes later from
// spawn_bot(). A slot past the list is read as an empty BotSlot.
ClientId Server::add_bot(host::Roles<host::Network, host::Shell> host, std::uint32_t slot) {
  const state::BotSlot bot_slot = slot < bot_slots.size() ? bot_slots[slot] : state::BotSlot{};
  const data::GameData& data = host.shell.data();
  const std::optional<host::TankRef> tank = data.tanks.find(bot_slot.tank);
  std::optional<std::string> ai;
  if (const data::TankDef* def = data.tanks.get(tank); def && def->ai) {
    if (const data::AiDef* ai_def = data.ais.get(*def->ai)) ai = ai_def->name;
  }

  const ClientId id = take_id();
  Client bot;
  bot.record = ClientRecord{};
  bot.record->score = 0.0;
  bot.record->total_score = 0.0;
  if (!bot_slot.name.empty()) bot.record->name = bot_slot.name;
  bot.record->ai = ai;
  // Limited to the largest signed value, so that a huge slot number does not turn negative.
  bot.record->bot_slot = static_cast<std::int32_t>(
      std::min<std::uint32_t>(slot, std::numeric_limits<std::int32_t>::max()));
  bot.kind = kBotClient;
  bot.bot_tank = tank;
  bot.joined_at = 0;
  bot.id = id;
  // The client has to be in the roster before it enters a team and before it is looked up again
  // below. `bot` is moved from here, so later changes go through `added`.
  roster.clients.insert_or_assign(id, std::move(bot));
  if (roster.bots) roster.bots->push_back(id);
  sync_groups(host.net);

  TeamSide side = kNoTeam;
  if (setup.teams) {
    const std::optional<TeamSide> named = roster.team_named(bot_slot.team);
    // The position decides only if the team name is unknown: of six slots, 0 to 2 go to blue and 3
    // to 5 to green.
    side = named ? *named : (slot >= bot_slots.size() / 2 ? kGreen : kBlue);
    roster.enter_team(id, side);
  }
  Client& added = roster.clients.at(id);
  added.team = side;
  added.named = true;
  added.display_name = fmt::format("\x10\x0c{}\x11", added.record->name.value_or(""));
  message_all(host.net, roster.join(id), msg::Value::tagged("\x02%1 joined the game."));
  ++session.player_count;
  return id;
}

// The name is read and the message sent while the client is still in the roster; remove_client()
// has to come last. A bot that is not in the roster is still announced, with an empty name.
void Server::drop_bot(host::Roles<host::World, host::Clock, host::Network> host, ClientId bot) {
  leave_game(host.world, bot);
  const auto it = roster.clients.find(bot);
  msg::MsgKind::MsgClientDrop drop;
  drop.id = std::to_string(bot);
  if (it != roster.clients.end()) {
    if (it->second.display_name) drop.name = msg::Value::tagged(*it->second.display_name);
    if (Team* team = roster.team_of(bot)) std::erase(team->members, bot);
  }
  // A kind's arguments follow the text in the lowered message, so "%1" is filled with the first of
  // them, here the name.
  message_all(host.net, drop, msg::Value::tagged("\x02%1 has left the game."));
  remove_client(host, bot);
  if (session.player_count > 0) --session.player_count;
}

// Does nothing without a tank list, and leaves a bot without a known tank in the game with no
// tank. An id that is not a client is a fatal error.
void Server::spawn_bot(host::Roles<host::World, host::Clock, host::Shell> host, ClientId bot) {
  if (!roster.tank_list) return;
  const auto it = roster.clients.find(bot);
  if (it == roster.clients.end()) bv_base::fatal(fmt::format("spawn_bot: {} is not a client", bot));
  if (!it->second.bot_tank) return;
  const host::TankRef def_ref = *it->second.bot_tank;
  const std::optional<EntityId> tank = host.world.new_tank(def_ref, bot);
  if (!tank) return;

  // The new tank is entered in three places that have to agree: its owner, the client's current
  // tank and the tank list. This happens only after the world has created it.
  roster.tanks.insert_or_assign(*tank, TankInfo{bot});
  roster.clients.at(bot).tank = *tank;
  roster.tank_list->push_back(*tank);
  if (cleanup) {
    // Takes the tank out of the clean-up list, in contrast to the ownerless campaign tanks, which
    // are put into it.
    std::erase_if(*cleanup, [&](const CleanupItem& item) {
      const auto* entity = std::get_if<EntityId>(&item.body);
      return entity && *entity == *tank;
    });
  }
  const std::string team = roster.team_short(roster.clients.at(bot).team);
  host.world.set_transform(*tank, spawn_point(host, team));
  const data::TankDef* def = host.shell.data().tanks.get(def_ref);
  host.world.set_ai(*tank, def ? def->ai : std::nullopt);
  const ClientRecord* rec = roster.record(bot);
  host.world.set_player_name(*tank, rec && rec->name ? *rec->name : std::string{});
  if (!team.empty()) host.world.set_team(*tank, team);
}

}  // namespace bv_gameplay::server
