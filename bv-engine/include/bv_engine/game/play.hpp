// The engine's slots for the live game: the loaded mission, the game built from it, the next
// entity id across rebuilds, and the movement inputs the game step turns into the local move.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include <bv_gameplay/client/move_state.hpp>

#include "bv_engine/game/sim.hpp"

namespace bv_engine::game {

struct Play {
  std::optional<MissionLoad> mission;  // set by the mission's execution, cleared when it ends
  std::filesystem::path mission_dir;   // the loaded mission's folder
  std::optional<GameSim> sim;          // the game of the loaded mission; out of the slot during a step
  std::uint32_t next_entity = 1;       // entity ids are never reused across rebuilds
  std::optional<std::uint32_t> failed_serial;  // the mission whose build failed (logged once)
  bv_gameplay::client::binds::MoveState moves;
};

}  // namespace bv_engine::game
