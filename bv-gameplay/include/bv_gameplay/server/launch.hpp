// What launching a hosted game answers, and the world names a dedicated server accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bv_gameplay::server::launch {

// The local player's connection arguments, handed unchanged to the join code.
struct LocalConnect {
  std::string name;  // "player.name"
  std::string team;  // "player.team" on a listen server; empty (automatic) otherwise
  std::string tank;  // "player.tank"

  friend bool operator==(const LocalConnect&, const LocalConnect&) = default;
};

// A world of the mission catalog: a number 1 to 4, or none for every world.
using World = std::optional<std::uint8_t>;

// "green" 1, "blue" 2, "red" 3, "moon" 4 and "all" (every world), whole text, ASCII case
// ignored; none for anything else.
std::optional<World> world_of(std::string_view text);

}  // namespace bv_gameplay::server::launch
