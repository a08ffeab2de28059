// Spawn points, tank creation, the goal of a ball game and the leaving of a tank.

#include "bv_gameplay/server/respawn.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "bv_base/convert.hpp"
#include "bv_base/legacy.hpp"
#include "bv_base/utf8.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace respawn {

namespace {

// The first three white-space separated words of a text, read as numbers; missing ones are 0.
std::array<float, 3> first_three(std::string_view text) {
  std::array<float, 3> out{};
  std::size_t word = 0;
  std::size_t pos = 0;
  while (word < out.size() && pos < text.size()) {
    // next_char moves pos past the character it reads, so start keeps the word's first byte. A
    // blank goes back to the loop test with pos already advanced.
    std::size_t start = pos;
    if (bv_base::utf8::is_white_space(bv_base::utf8::next_char(text, pos))) continue;
    std::size_t end = pos;
    while (end < text.size()) {
      // Reads ahead on a copy, so end stays in front of the blank that closes the word and a
      // character of several bytes is never split.
      std::size_t next = end;
      if (bv_base::utf8::is_white_space(bv_base::utf8::next_char(text, next))) break;
      end = next;
    }
    out[word++] = bv_base::convert::to_f32(bv_base::legacy::atof(text.substr(start, end - start)));
    pos = end;
  }
  return out;
}

}  // namespace

std::string vector_add(std::string_view a, std::string_view b) {
  const std::array<float, 3> x = first_three(a);
  const std::array<float, 3> y = first_three(b);
  std::array<std::string, 3> parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Added as doubles and rounded to float once, at the end.
    const float sum = bv_base::convert::to_f32(static_cast<double>(x[i]) + static_cast<double>(y[i]));
    parts[i] = bv_base::legacy::format_g(sum);
  }
  return fmt::format("{} {} {}", parts[0], parts[1], parts[2]);
}

}  // namespace respawn

namespace {

// A draw over the indices of a list of `size` entries (size > 0).
std::size_t draw_index(bv_game::rng::EngineRng& rng, std::size_t size) {
  // The bound is inclusive: a list of 4 gives 3, hence the indices 0 to 3. With a size of 0 the
  // subtraction would wrap round, so callers test for an empty list first.
  const std::size_t bound = std::min<std::size_t>(size - 1, std::numeric_limits<std::int32_t>::max());
  return rng.get_random_max(static_cast<std::int32_t>(bound));
}

}  // namespace

// Draws a transform from the group named by prefix and kDropPoints, or from the common group when
// no such group exists. Missing or empty groups are reported and answered with kFallbackTransform,
// so a spawn goes on without them.
std::string Server::spawn_point(host::Roles<host::Clock, host::Shell> host,
                                std::string_view prefix) {
  std::string name = fmt::format("{}{}", prefix, respawn::kDropPoints);
  auto members = host.shell.group(name);
  // Only a missing group leads to the common one; a prefixed group that exists but is empty ends
  // at the error below.
  if (!members) {
    name = respawn::kDropPoints;
    members = host.shell.group(name);
  }
  if (!members) {
    host.clock.error(fmt::format("Missing spawn points group {}", respawn::kDropPoints));
    return std::string(respawn::kFallbackTransform);
  }
  if (members->empty()) {
    host.clock.error(fmt::format("No spawn points found in {}", name));
    return std::string(respawn::kFallbackTransform);
  }
  // A nested group takes one slot here, however many points it holds, and a second draw picks
  // inside it. With one point and one group of 4 as members, the point has a chance of 1/2 and
  // each nested one 1/8.
  const host::GroupMember& member = (*members)[draw_index(rng, members->size())];
  if (const auto* point = std::get_if<host::GroupMember::Point>(&member.body)) {
    return point->transform;
  }
  const auto& nested = std::get<host::GroupMember::Group>(member.body);
  if (nested.transforms.empty()) {
    host.clock.error(fmt::format("No spawn points found in {}", nested.name));
    return {};
  }
  return nested.transforms[draw_index(rng, nested.transforms.size())];
}

// Picks the group prefix and leaves the rest to spawn_point and create_player. Scrums ignore the
// team, so both sides draw from the common points there.
void Server::spawn_player(ServerHost& host, ClientId client) {
  std::string prefix;
  if (setup.is_solo_campaign() || setup.is_target_practice()) {
    prefix = "Blue";
  } else if (const auto it = roster.clients.find(client); it != roster.clients.end()) {
    const std::string team = roster.team_short(it->second.team);
    if (!team.empty() && !setup.scrum) prefix = team;
  }
  const std::string transform = spawn_point(host, prefix);
  create_player(host, client, transform);
}

void Server::create_player(ServerHost& host, ClientId client, std::string_view transform) {
  const auto it = roster.clients.find(client);
  if (it != roster.clients.end() && it->second.tank) {
    host.error("Attempting to create a tank twice!");
  }
  // A client that has not chosen a tank gets none; this is not reported as an error.
  if (it == roster.clients.end() || !it->second.tank_choice) return;
  const host::TankRef choice = *it->second.tank_choice;
  const std::optional<EntityId> tank = host.new_tank(choice, client);
  if (!tank) return;
  // From here tank_client can lead from the tank back to its client, which pickup_entered relies
  // on.
  roster.tanks.insert_or_assign(*tank, TankInfo{client});
  cleanup_add(*tank);

  const data::GameData& data = host.data();
  // On a brain level the tank takes the BabyBoss definition, if the data has one. The AI below
  // still comes from the client's choice, while the default projectile is read from the definition
  // now in force.
  if (setup.is_solo_campaign() && solo.level().kind == state::LevelKind::Brain) {
    if (const auto boss = data.tanks.find("BabyBoss")) host.set_tank_def(*tank, *boss);
  }
  // The host may hand out a new game data on any call: the chosen definition is read again.
  if (roster.clients.at(client).ai_enabled) {
    const data::TankDef* def = host.data().tanks.get(choice);
    host.set_ai(*tank, def ? def->ai : std::nullopt);
  }
  host.set_transform(*tank, transform);
  if (const auto def_ref = host.tank_def(*tank)) {
    const data::TankDef* def = host.data().tanks.get(*def_ref);
    if (def && def->default_projectile) host.set_projectile(*tank, *def->default_projectile);
  }
  const ClientRecord* rec = roster.record(client);
  host.set_player_name(*tank, rec && rec->name ? *rec->name : std::string{});

  // The campaign is always "Green"; elsewhere a client whose team has no short name plays as
  // "Red".
  std::string team = "Red";
  if (setup.is_solo_campaign()) {
    team = "Green";
  } else if (const std::string short_name = roster.team_short(roster.clients.at(client).team);
             !short_name.empty()) {
    team = short_name;
  }
  host.set_team(*tank, team);
  // The record points to the tank before the client gets control of it, and leave_game finds the
  // tank through this field.
  roster.clients.at(client).tank = *tank;
  host.set_control(client, *tank);
}

std::optional<EntityId> Server::place_goal(
    host::Roles<host::World, host::Clock, host::Shell> host) {
  if (!host.world.find_entity("Goal")) {
    if (const auto def = host.shell.data().pickups.find("DefaultGoal")) {
      if (const auto goal = host.world.new_power_up("Goal", *def)) cleanup_add(*goal);
    }
  }
  // The point is drawn before it is known whether a goal exists, so each call uses the generator
  // either way.
  const std::string point = spawn_point(host, "");
  // Looked up by name once more, which covers both a goal that was there and one just made.
  // Without a DefaultGoal definition the result may be empty, and reset_ball then leaves the ball
  // without a goal.
  const std::optional<EntityId> goal = host.world.find_entity("Goal");
  if (goal) host.world.set_transform(*goal, point);
  return goal;
}

void Server::leave_game(host::World& world, ClientId client) {
  const auto it = roster.clients.find(client);
  if (it == roster.clients.end() || !it->second.tank) return;
  const EntityId tank = *it->second.tank;
  // The record may still name a tank that is already gone, so both the roster and the world must
  // know it before it is deleted.
  if (!roster.tanks.contains(tank) || !world.entity_exists(tank)) return;
  delete_tank(world, tank);
}

}  // namespace bv_gameplay::server
