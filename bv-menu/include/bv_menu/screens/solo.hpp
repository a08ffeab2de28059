// The solo campaign: the level list with its briefing, the running campaign with the animated
// end-of-level tally, and the high-score table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::solo {

// The level's heading: its title, with " II" to " VI" for the second to sixth use of its
// mission and "title (n)" from the seventh on.
std::string level_heading(const backend::SoloLevel& level);

// The campaign: with two or more levels and no run, the list to pick and launch a level from;
// otherwise the run with its score, lives and tally. Launching answers StartSolo (level 1 or
// the running campaign) or StartSoloAt; Abandon during a run answers LeaveGame.
std::optional<MenuAction> solo(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

// The ten best solo runs, the last run's row highlighted. OK or Enter goes back.
std::optional<MenuAction> high_scores(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

}  // namespace bv_menu::screens::solo
