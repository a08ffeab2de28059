// Flags and balls of team games: carried by a tank, or loose and falling, bouncing and resting.
#pragma once

#include "bv_game/data.hpp"
#include "bv_game/geom.hpp"
#include "bv_game/ids.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace bv_game::vehicle {
struct Tank;
}
namespace bv_game::world {
class World;
}

namespace bv_game::carry {

using geom::Vec3;

struct Flag {
  FlagId id{};
  std::shared_ptr<const data::FlagParams> params;
  std::optional<TankId> carrier;       // loose when none
  std::optional<TriggerId> goal;       // the pad where this flag scores (set by the rules)
  std::optional<TankId> last_carrier;
  Vec3 position;
  Vec3 velocity;
  int32_t rest_counter = 0;  // steps at rest
  int32_t pickup_block = 0;  // steps before the last carrier may take it again
  bool resting = false;
  bool replicated = false;  // state comes from another world; not simulated while loose
};

// Steps after a carrier lost a flag before that tank may take it again.
inline constexpr int32_t kPickupBlockSteps = 30;

// Makes the flag loose after `carrier` let go of it. The carrier's record and the events are
// the caller's.
void drop_loose(Flag& flag, TankId carrier);

// The tank lets go of the flag it carries, if any: the flag becomes loose (when it still
// exists) and `FlagDropped` is reported.
void drop_carried(world::World& world, vehicle::Tank& tank);

// The tank takes the flag at `flag_index` from the ground or from its carrier, which is then
// blocked from taking it back for a while; reports `FlagPickedUp`. `tank` may be a tank in its
// step, marked removed in the list meanwhile. A flag index outside the list is a programming
// error.
void mount_at(world::World& world, std::size_t flag_index, vehicle::Tank& tank);

// The tank's step meets the loose flags whose box lies within `reach` of its hull box: it
// picks them up (in a world that decides outcomes), or kicks those it may not take because
// they cannot be picked up or it already carries one. A corpse meets no flag.
void touch(world::World& world, vehicle::Tank& tank, float reach);

// The flags' part of the world step: a carried flag rides on its carrier; a loose one counts
// down its pick-up block, falls, bounces off the terrain and statics, comes to rest and is
// kicked loose when it rests too long; in a world that decides outcomes, a flag outside the
// play area or below the floor is reported.
void step(world::World& world);

}  // namespace bv_game::carry
