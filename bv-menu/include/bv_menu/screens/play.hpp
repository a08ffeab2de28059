// The main menu (pick a way to play), the loading screen and the quit question.
#pragma once

#include <optional>
#include <string_view>

#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::play {

// The page the community button opens: the project's own page, where its releases, issues and
// discussions are.
inline constexpr std::string_view kCommunityLink = "https://github.com/openbv/openbv";

// The four play modes: solo campaign, quick play, custom game, on-line. Hovering a plate or the
// arrow keys select one; a click, Enter, Space or Play activates it. Quick play answers
// QuickPlay; the others open their screen (On-line asks the browser to refresh on entry).
std::optional<MenuAction> main_menu(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

// The load's title, status and progress in a dialog; Cancel or Escape answers LeaveGame.
std::optional<MenuAction> loading(gfx::Gfx& g, backend::MenuBackend& backend);

// "Quit OpenBV?" over the screen beneath: Quit answers Quit, Stay closes the question.
std::optional<MenuAction> quit_confirm(gfx::Gfx& g, MenuState& state);

// A recessed progress well with its gold fill from the left: `fraction` is clamped to 0..1,
// and nothing is filled below half a point.
void progress_bar(gfx::Gfx& g, const gfx::Rect& well, float fraction, float radius);

}  // namespace bv_menu::screens::play
