// Flags and balls of team games: carried by a tank, or loose and falling, bouncing and resting.
#pragma once

#include "bv_game/data.hpp"
#include "bv_game/geom.hpp"
#include "bv_game/ids.hpp"

#include <cstdint>
#include <memory>
#include <optional>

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

}  // namespace bv_game::carry
