// Starting the rules server on a mission: a listen server, a dedicated server, the solo
// campaign or target practice, with the map rotation read from its preference.

#include "bv_gameplay/server/launch.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "bv_assets/layout.hpp"
#include "bv_base/legacy.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace {

using host::SettingId;

constexpr std::string_view kTargetMission = "missions/target.ron";
constexpr std::array<std::string_view, 9> kTargets = {
    "TargetLight", "TargetLight",  "TargetMedium", "TargetMedium", "TargetHeavy",
    "TargetHeavy", "TargetHeavy",  "TargetHeavy",  "TargetHeavy"};

// A preference switch read like C's atoi: on when the number is not 0.
bool flag_setting(host::Shell& shell, SettingId id) {
  return bv_base::legacy::atoi(shell.setting(id)) != 0;
}

// Separators of the rotation preference: commas, ASCII white space and the other Unicode
// white space characters.
bool is_separator(char32_t c) {
  switch (c) {
    case ',': case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::vector<std::string> split_rotation(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = bv_base::utf8::next_char(text, pos);
    // A lone byte stands for itself and is never a separator above 0x7F.
    const bool separator = is_separator(c) && (c < 0x80 || pos - start > 1);
    if (separator) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.append(text.substr(start, pos - start));
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

void append_new(std::vector<std::string>& list, std::string path) {
  if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
}

}  // namespace

namespace launch {

std::optional<World> world_of(std::string_view text) {
  if (text.size() > 15) return std::nullopt;
  if (bv_base::text::iequals(text, "GREEN")) return World{1};
  if (bv_base::text::iequals(text, "BLUE")) return World{2};
  if (bv_base::text::iequals(text, "RED")) return World{3};
  if (bv_base::text::iequals(text, "MOON")) return World{4};
  std::optional<World> world;
  if (bv_base::text::iequals(text, "ALL")) world.emplace(std::nullopt);
  return world;
}

}  // namespace launch

std::vector<std::string> Server::rotation_setting(host::Roles<host::Clock, host::Shell> host,
                                                  std::string_view mission) {
  std::vector<std::string> list;
  for (const std::string& piece : split_rotation(host.shell.setting(SettingId::MapRotation))) {
    if (const auto world = launch::world_of(piece)) {
      for (std::string& path : host.shell.maps(*world)) append_new(list, std::move(path));
      continue;
    }
    // Only a plain mission id names a file: one that could leave the missions folder is no
    // mission.
    const std::optional<std::string> path = bv_assets::layout::mission(piece);
    if (path && host.shell.is_file(*path)) {
      append_new(list, *path);
    } else {
      host.clock.error(fmt::format("server.map_rotation: no mission {}", piece));
    }
  }
  if (list.empty()) list.emplace_back(mission);
  return list;
}

LocalConnect Server::launch_listen(ServerHost& host, std::string_view mission, bool scrum,
                                   bool teams_on) {
  const std::string path(mission);
  bot_slots = host.bot_settings();
  setup.scrum = scrum;
  setup.teams = teams_on;
  setup.target_practice = false;
  setup.rotation = rotation_setting(host, path);
  setup.random_rotation = flag_setting(host, SettingId::MapRotationRandom);
  create_server(host, true, path);
  LocalConnect local;
  local.name = host.setting(SettingId::PlayerName);
  local.team = host.setting(SettingId::PlayerTeam);
  local.tank = host.setting(SettingId::PlayerTank);
  return local;
}

void Server::launch_dedicated(ServerHost& host, std::string_view text) {
  const std::string arg(text);
  bot_slots = host.bot_settings();
  setup.scrum = state::is_scrum(setup.dedicated_mode);
  setup.teams = state::is_team(setup.dedicated_mode);
  setup.random_rotation = flag_setting(host, SettingId::MapRotationRandom);
  std::string mission;
  if (const auto world = launch::world_of(arg)) {
    std::vector<std::string> list = host.maps(*world);
    if (list.empty()) {
      host.error(fmt::format("--mission {}: no maps of that world; every world's instead", arg));
      list = host.maps(std::nullopt);
    }
    // Drawn even from an empty list: the generator's state is shared with the engine.
    const std::uint32_t pick = rng.get_random_max(static_cast<std::int32_t>(list.size()) - 1);
    if (!list.empty()) mission = list[pick];
    setup.rotation = std::move(list);
  } else {
    setup.rotation = rotation_setting(host, arg);
    mission = arg;
    if (setup.random_rotation && setup.rotation.size() > 1) {
      mission = setup.rotation[rng.get_random_max(
          static_cast<std::int32_t>(setup.rotation.size()) - 1)];
    }
  }
  setup.target_practice = false;
  create_server(host, true, mission);
}

LocalConnect Server::launch_campaign(ServerHost& host) {
  // The teardown of a running game clears the campaign and practice flags, so it comes first
  // and the setup written below stands.
  destroy_server(host);
  setup.solo_campaign = true;
  setup.target_practice = false;
  solo.level_number = 0;
  solo.levels_played = 0;
  setup.rotation.clear();
  const std::string mission = solo.next_level(host);
  create_server(host, false, mission);
  LocalConnect local;
  local.name = host.setting(SettingId::PlayerName);
  local.tank = host.setting(SettingId::PlayerTank);
  return local;
}

LocalConnect Server::launch_target_practice(ServerHost& host) {
  destroy_server(host);
  setup.rotation.clear();
  bot_slots.clear();
  setup.target_practice = true;
  setup.teams = false;
  create_server(host, false, kTargetMission);
  for (std::string_view name : kTargets) spawn_target(host, host.data().tanks.find(name));
  LocalConnect local;
  local.name = host.setting(SettingId::PlayerName);
  local.tank = host.setting(SettingId::PlayerTank);
  return local;
}

}  // namespace bv_gameplay::server
