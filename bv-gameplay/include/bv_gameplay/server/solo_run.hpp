// The solo campaign's run: the level being played, the tank scales it brings, and the counters
// of its bot spawner.
//
// The run decides; the server acts. It knows nothing of clients, tanks or timers: the server
// asks it which bot to place and whether the level is over, and tells it what happened.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bv_game/rng.hpp"
#include "bv_gameplay/server/host.hpp"
#include "bv_gameplay/server/ids.hpp"
#include "bv_gameplay/server/records.hpp"
#include "bv_gameplay/server/state.hpp"

namespace bv_gameplay::server {

class SoloRun {
 public:
  // Takes the base scales of the nine solo tanks and hands the host the scales of level 1.
  void start_campaign(host::Roles<host::World, host::Shell> host);
  // Moves the run to its next level and answers that level's mission; empty when there is none.
  std::string next_level(host::Roles<host::World, host::Shell> host);
  // Hands the host the scale texts of these level scales.
  void apply_scales(host::World& world, float damage, float armor, float fire);

  // The level being played; an empty level when there is none.
  state::Campaign level() const { return state::Campaign::level(campaign); }

  // Resets the level's bot counters and rolls the ticks until the first bot release.
  void start_spawner(bv_game::rng::EngineRng& rng);
  // Rolls the solo ticks until the next bot release.
  void next_bot_tick(bv_game::rng::EngineRng& rng);
  // The definition of one campaign bot: the named tank when the table has it, else a tank drawn
  // from the level's class and size percentages; none when the table lacks the drawn one.
  std::optional<host::TankRef> bot_def(host::Shell& shell, bv_game::rng::EngineRng& rng,
                                       std::optional<std::string_view> name) const;
  // Whether the level is over at `now` (ms) for the solo player's record.
  bool level_done(host::Shell& shell, const records::ClientRecord& player, std::int64_t now) const;

  std::optional<state::Campaign> campaign;
  std::optional<std::uint32_t> level_number;
  std::optional<std::uint32_t> levels_played;
  float live_bots = 0, bots_spawned = 0, bots_destroyed = 0, bot_countdown = 0;
  std::array<std::array<float, 3>, 9> tank_factors{};
  std::optional<TimerId> timer;  // the pending solo tick
};

}  // namespace bv_gameplay::server
