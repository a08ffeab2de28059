// The world's fixed step of 32 ms: tanks, pose history, projectiles, flags, pads, then the
// records marked removed are dropped and the clock moves on. Every sub-step sees the clock of
// the step's start.
#include "bv_game/world.hpp"

#include <algorithm>
#include <utility>

namespace bv_game::world {

std::vector<Event> World::tick() {
  // Tanks added during the loop wait for the next step; removals only mark, so the list
  // never shrinks while it is walked.
  const std::size_t tank_count = tanks.size();
  broad_phase.open(*this);
  for (std::size_t i = 0; i < tank_count; ++i) {
    const Tank& t = tanks[i];
    if (!t.removed && !t.replicated) tick_tank_at(i);
  }

  lagcomp.record(clock, tanks);
  ballistics::step(*this);
  carry::step(*this);
  if (config.authoritative) pads::step(*this);
  broad_phase.close();

  std::erase_if(tanks, [](const Tank& t) { return t.removed; });
  std::erase_if(projectiles, [](const Projectile& p) { return p.removed; });

  if (!lagcomp.shots.empty()) {
    lagcomp.retain_shots([this](ProjectileId id) {
      const Projectile* p = projectile(id);
      return p != nullptr && !p->exploded_at.has_value();
    });
  }

  clock += 32;
  return std::exchange(events, {});
}

}  // namespace bv_game::world
