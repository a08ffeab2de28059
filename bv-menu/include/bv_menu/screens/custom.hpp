// The Custom game screen: a match against bots on a map of the player's choice. The map table
// beside the map's preview, the mode, round, health-pack, tank and team rows, and the bot
// table edit a CustomGame kept in the menu state; Launch (or Ctrl+Enter) answers StartCustom
// with it.
#pragma once

#include <optional>

#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::custom {

// One frame of the screen on the widget kit's menu area.
std::optional<MenuAction> custom_game(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

// The setup of a first visit: the first map and mode, 15 minutes, team Auto, the player's tank,
// the replace-bots preference and three bots.
backend::CustomGame default_custom(backend::MenuBackend& backend);

}  // namespace bv_menu::screens::custom
