// The HUD pictures of menu_pictures: stand-in HUD art, a synthesized team game and solo game,
// and a stand-in game view (a picture with the reticle) for the HUD to be drawn over.
#pragma once

#include <filesystem>
#include <string>

#include "bv_gui/context.hpp"
#include "bv_menu/hud.hpp"

namespace menu_pictures {

// Writes drawn stand-ins for the HUD's pictures (radar base, lag icon, life, brain and team
// icons) under `root`; returns an error text, empty on success.
std::string write_hud_art(const std::filesystem::path& root);

// A team game of 16 players on a screen of `size` points: the scoreboard open, name tags,
// radar, clock, vote, prints, chat lines with names and the chat input.
bv_menu::hud::HudView team_game(bv_gui::Vec2 size);
// A solo game: score, lives, brains, clock, a print, the radar and the lag icon.
bv_menu::hud::HudView solo_game();

// The picture over the screen and the reticle at its centre.
void game_view(bv_gui::Painter& painter, bv_gui::TextureId picture, const bv_gui::Rect& screen);

}  // namespace menu_pictures
