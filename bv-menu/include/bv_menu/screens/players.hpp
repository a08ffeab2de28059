// The player-select screen with its new-player and delete dialogs, and the tutorial prompt
// offered after a new player. None of them returns an action: they change the screen stack
// and call the backend's profile operations.
#pragma once

#include <cstddef>
#include <optional>

#include "bv_gui/context.hpp"
#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::players {

// At most this many local players; New player is offered below it.
inline constexpr std::size_t kMaxPlayers = 6;
// The longest new player name, in characters.
inline constexpr std::size_t kMaxNameChars = 16;

// The players table: arrows move the row, Enter, a double click or Accept selects the player,
// Delete opens the delete dialog, Ctrl+N (with a player) or New player the new-player dialog.
std::optional<MenuAction> player_select(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

// "Welcome, recruit": Tutorial opens the slides over the main menu, Skip the main menu.
std::optional<MenuAction> tutorial_prompt(gfx::Gfx& g, MenuState& state);

// While `state.new_player` is present: the name being typed; Create asks the backend, a
// refusal keeps the dialog open with its message under the field.
std::optional<MenuAction> new_player_dialog(bv_gui::Context& ctx, MenuState& state, backend::MenuBackend& backend);

// While `state.delete_player` is present: Delete asks the backend and closes the dialog
// whatever it answers; Keep or Escape closes it.
void delete_dialog(bv_gui::Context& ctx, MenuState& state, backend::MenuBackend& backend);

// The stack [MainMenu, Tutorial] with the slides back at their start.
void open_tutorial(MenuState& state);

}  // namespace bv_menu::screens::players
