// Help ("How to play": the key bindings and the rules in short) and the credits, two screens
// under one tab strip.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::help {

std::optional<MenuAction> help(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);
std::optional<MenuAction> credits(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

// The "How to play" and "Credits" tabs over `panel`; a click makes the stack [MainMenu, Help]
// or [MainMenu, Credits].
void help_tabs(gfx::Gfx& g, MenuState& state, std::size_t active, const gfx::Rect& panel);

// The credits text as shown: markup removed, every "{product}" replaced by "OpenBV", split at
// line feeds (a carriage return before one dropped; a last line without one counts).
std::vector<std::string> credit_lines(std::string_view text);

}  // namespace bv_menu::screens::help
