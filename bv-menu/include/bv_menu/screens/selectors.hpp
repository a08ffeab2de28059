// The tables the host and custom game screens share: the map table, the rotation table, the bot
// table with its bot rows, the health-pack selector and the rules for bot labels and new bots.
// They keep no state: the caller owns what they edit, and scroll positions live in the GUI's
// per-widget memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_menu/backend.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::selectors {

// A map's colour by its world: Red, Blue, Moon and Green have their own, others the label colour.
gfx::Color32 world_colour(std::string_view world);

// Missions by name with their world; the row of `selected` highlighted. Answers the clicked row.
std::optional<std::size_t> map_table(gfx::Gfx& g, std::string_view id, const gfx::Rect& rect,
                                     std::span<const backend::MissionInfo> missions, std::string_view selected);

// Missions with their place in the rotation. A click adds a map at the end or takes it out (never
// the last one); a double click makes the rotation that map alone.
void rotation_table(gfx::Gfx& g, std::string_view id, const gfx::Rect& rect,
                    std::span<const backend::MissionInfo> missions, std::vector<std::string>& rotation);

// The bots of `game` with their skill, tank and (in a team game) team cells that cycle on a
// click, a remove button per row and "+ Add bot" below while there is room.
void bot_table(gfx::Gfx& g, backend::CustomGame& game, std::span<const backend::TankInfo> tanks,
               std::span<const std::string> names, std::size_t max_bots, bool team_game, const gfx::Rect& rect);

// The name shown for a bot: trailing white space trimmed, then a "[bot]" tag (any case) and the
// blanks before it removed, unless the tag is all there is.
std::string bot_label(std::string_view name);

// A new bot: the first of `names` no bot has yet, else "Bot {count + 1}"; tank 0, Bronze, Auto.
backend::BotSetup new_bot(std::span<const backend::BotSetup> bots, std::span<const std::string> names);

// Bronze -> Silver -> Gold -> Bronze, and Auto -> Green -> Blue -> Auto.
backend::BotSkill next(backend::BotSkill skill);
backend::Team next(backend::Team team);
const char* skill_text(backend::BotSkill skill);

// The option rows the host and custom screens share.
// The index of the first mode with `id`, 0 (the first mode) when none has it.
std::size_t mode_index(std::span<const backend::GameModeInfo> modes, std::uint32_t id);
// Whether a mode with `id` exists and is a team game.
bool team_game(std::span<const backend::GameModeInfo> modes, std::uint32_t id);
// The id of the mode `step` places from the current one (wrapping); `id` itself without modes.
std::uint32_t step_mode(std::span<const backend::GameModeInfo> modes, std::uint32_t id, int step);
// The tank index after a step: moves by `step` (wrapping) past unavailable tanks, at most once
// round the list; `index` itself without tanks.
std::size_t step_tank(std::span<const backend::TankInfo> tanks, std::size_t index, int step);
// The round length after a step: by one below 10 minutes, by five from 10, kept in 1..60.
std::uint32_t step_minutes(std::uint32_t minutes, int step);
// The starting bots: one per name of the first three, Bronze, Silver and Gold, team Auto, tank
// i mod the number of bot tanks (at most 3, at least 1).
std::vector<backend::BotSetup> default_bots(std::span<const std::string> names, std::size_t tank_count);

// "classic" or "at least {1..3}"; a step writes the shown value plus the step, kept in 0..3.
void health_packs_selector(gfx::Gfx& g, backend::MenuBackend& backend, std::string_view id, const gfx::Rect& rect);

// The X of a remove button over a plate's face.
void cross(gfx::Gfx& g, const gfx::Rect& face, bool hovered);

}  // namespace bv_menu::screens::selectors
