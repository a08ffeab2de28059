// Kills, deaths and assists of the current round, and who recently hit which tank.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "bv_gameplay/entity.hpp"
#include "bv_gameplay/server/ids.hpp"

namespace bv_gameplay::server::combat {

using entity::EntityId;

// A hit counts towards an assist when it is at most this long before the kill.
inline constexpr std::int64_t kAssistWindowMs = 5000;

struct Kda {
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t assists = 0;
  friend bool operator==(const Kda&, const Kda&) = default;
};

// One hit or kill of a world step.
struct KdaEvent {
  struct Kill {
    std::optional<EntityId> killer;
    EntityId victim{};
    friend bool operator==(const Kill&, const Kill&) = default;
  };
  struct Hit {
    EntityId victim{};
    EntityId attacker{};
    friend bool operator==(const Hit&, const Hit&) = default;
  };
  std::variant<Kill, Hit> body;
  friend bool operator==(const KdaEvent&, const KdaEvent&) = default;
};

struct Scoreboard {
  // Per damaged tank, the clients that hit it with the time of each one's latest hit, oldest
  // first.
  std::unordered_map<EntityId, std::vector<std::pair<ClientId, std::int64_t>>> hits;
  std::map<ClientId, Kda> kda;
  bool round_seen = false;  // the round was running at the previous count
  bool changed = false;     // kda changed since the engine last published it

  // Moves the attacker's entry for the victim to the end, with the new time.
  void hit(EntityId victim, ClientId attacker, std::int64_t now_ms);

  // Takes the victim tank's hits, counts the death, and unless the killer is missing, is the
  // victim or (in a team game) is the victim's team mate, the kill; answers the assisting
  // clients. `teams` pairs clients with their team, none for no team.
  std::vector<ClientId> kill(EntityId victim, std::optional<ClientId> victim_client,
                             std::optional<ClientId> killer_client, std::int64_t now_ms,
                             bool team_game,
                             const std::vector<std::pair<ClientId, std::optional<TeamId>>>& teams);

  // The table in id order.
  std::vector<std::pair<ClientId, Kda>> entries() const;
};

}  // namespace bv_gameplay::server::combat
