// The world model: identifiers, adding objects, lookups, setters, flag carrying, damage,
// spawn places and pad animations.
#include "bv_game/world.hpp"

#include <cstdio>
#include <cstdlib>

namespace bv_game {

void fatal(std::string_view message) {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace bv_game

namespace bv_game::world {

World::World(std::optional<HeightField> height_field_) : height_field(std::move(height_field_)) {}

uint32_t World::take_id() noexcept { return next_id++; }

}  // namespace bv_game::world
