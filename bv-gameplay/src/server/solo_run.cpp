// The solo campaign's run: its levels and their scales, the draw of its bots and the end of a
// level.

#include "bv_gameplay/server/solo_run.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "bv_base/convert.hpp"
#include "bv_base/legacy.hpp"
#include "bv_gameplay/data.hpp"

namespace bv_gameplay::server {

namespace {

// A kill this soon after the last one does not let the level end at this tick.
constexpr std::int64_t kEndGraceMs = 1000;

}  // namespace

void SoloRun::start_campaign(host::Roles<host::World, host::Shell> host) {
  const data::GameData& data = host.shell.data();
  for (std::size_t i = 0; i < state::kSoloTanks.size(); ++i) {
    const data::TankDef* def = data.tanks.get(data.tanks.find(state::kSoloTanks[i]));
    tank_factors[i] = def ? std::array<float, 3>{def->damage_scale, def->armor_scale, def->fire_scale}
                          : std::array<float, 3>{};
  }
  // Without a level 1 the scales are those of an empty level: no damage, base armour and fire.
  const state::Campaign first = state::Campaign::level(host.shell.solo_level(1));
  apply_scales(host.world, first.damage_scale, first.armor_scale, first.fire_scale);
}

void SoloRun::apply_scales(host::World& world, float damage, float armor, float fire) {
  world.set_tank_scales(state::compute_solo_scales(
      state::kSoloTanks, tank_factors, state::level_multipliers(damage, armor, fire)));
}

std::string SoloRun::next_level(host::Roles<host::World, host::Shell> host) {
  const bool first = levels_played.value_or(0) == 0;
  std::optional<state::CampaignStep> step = host.shell.next_sp_mission(first);
  if (!step) return {};
  level_number = step->level_number;
  levels_played = step->levels_played;
  // The level to be played brings its own scales, whichever level the run started at.
  apply_scales(host.world, step->level.damage_scale, step->level.armor_scale,
               step->level.fire_scale);
  campaign = std::move(step->level);
  return std::move(step->mission);
}

void SoloRun::start_spawner(bv_game::rng::EngineRng& rng) {
  live_bots = 0;
  bots_spawned = 0;
  bots_destroyed = 0;
  next_bot_tick(rng);
}

void SoloRun::next_bot_tick(bv_game::rng::EngineRng& rng) {
  const state::Campaign lv = level();
  // The range goes through its "%g" text, as the level's numbers always have.
  const float range = lv.max_bot_ticks - lv.min_bot_ticks;
  const std::int32_t bound = bv_base::legacy::atoi(bv_base::legacy::format_g(range));
  const std::uint32_t r = rng.get_random_max(bound);
  bot_countdown = bv_base::convert::to_f32(static_cast<double>(r) + lv.min_bot_ticks);
}

std::optional<host::TankRef> SoloRun::bot_def(host::Shell& shell, bv_game::rng::EngineRng& rng,
                                              std::optional<std::string_view> name) const {
  std::optional<host::TankRef> def;
  if (name) def = shell.data().tanks.find(*name);
  if (def) return def;
  const std::optional<state::Campaign> stored =
      level_number ? shell.solo_level(*level_number) : std::nullopt;
  const state::Campaign lv = state::Campaign::level(stored);
  const auto r1 = static_cast<double>(rng.get_random_max(100));
  const std::string_view tier = lv.bronze > r1 ? "Bronze" : lv.bronze + lv.silver > r1 ? "Silver" : "Gold";
  const auto r2 = static_cast<double>(rng.get_random_max(100));
  const std::string_view size =
      lv.light > r2 ? "LightTank" : lv.light + lv.medium > r2 ? "MediumTank" : "HeavyTank";
  return shell.data().tanks.find(fmt::format("{}{}", tier, size));
}

bool SoloRun::level_done(host::Shell& shell, const records::ClientRecord& player,
                         std::int64_t now) const {
  const state::Campaign lv = level();
  // Right after a kill only the time limit ends a level, so the last kill's points and
  // messages are seen first.
  if (now - player.last_kill_at.value_or(0) > kEndGraceMs) {
    if (bots_destroyed >= lv.end_bots && std::trunc(lv.end_bots) != 0.0f) return true;
    if (player.tier_kills &&
        (*player.tier_kills)[static_cast<std::size_t>(data::TankTier::Boss)] != 0) {
      return true;
    }
    const auto brains = shell.group("BrainGroup");
    const std::int32_t collected = player.brains.value_or(0);
    if (brains && collected >= 0 && static_cast<std::size_t>(collected) == brains->size()) {
      return true;
    }
  }
  return lv.max_mission_ticks == 1.0f;
}

}  // namespace bv_gameplay::server
