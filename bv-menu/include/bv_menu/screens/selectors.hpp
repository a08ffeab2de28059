// The tables the host and custom game screens share: the map table, the rotation table, the bot
// table with its bot rows, the health-pack selector and the rules for bot labels and new bots.
// They keep no state: the caller owns what they edit, and scroll positions live in the GUI's
// per-widget memory.
#pragma once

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

// "classic" or "at least {1..3}"; a step writes the shown value plus the step, kept in 0..3.
void health_packs_selector(gfx::Gfx& g, backend::MenuBackend& backend, std::string_view id, const gfx::Rect& rect);

// The X of a remove button over a plate's face.
void cross(gfx::Gfx& g, const gfx::Rect& face, bool hovered);

}  // namespace bv_menu::screens::selectors
