// The menus over a running game: the pause menu, the end-of-round results and the map vote.
// They keep nothing but the menu state's keyboard row and ask the backend for every fact.
#pragma once

#include <optional>

#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::in_game {

// "Return to game", "Vote for a map" (only while a vote can be called), "Options", "Help",
// "Leave game" and "Quit": Options and Help open their screen above the pause menu, the others
// answer Resume, VoteMenu, LeaveGame or Quit.
std::optional<MenuAction> pause(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

// The round's team and player scores with the next map's countdown or loading progress;
// "Leave game" answers LeaveGame.
std::optional<MenuAction> results(gfx::Gfx& g, backend::MenuBackend& backend);

// The maps a vote can be called for: arrows, digits 1 to 9, a double click or Call vote answer
// CallVote with the map; Cancel answers Resume.
std::optional<MenuAction> vote_map(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

}  // namespace bv_menu::screens::in_game
