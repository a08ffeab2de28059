// The menu's fonts: the program's three faces installed into a GUI context as named families,
// each followed by the GUI's own proportional fonts so characters the faces lack still draw.
//   "bv-game"     the UI face's medium weight: body text, values, table cells
//   "bv-heading"  the UI face's bold weight: bold text
//   "bv-display"  the display face: titles, labels, captions, tab labels
#pragma once

#include "bv_gui/uifont.hpp"
#include "bv_gui/uifont_families.hpp"
#include "bv_menu/gui_port.hpp"

namespace bv_menu::theme {

inline constexpr const char* kGame = "bv-game";
inline constexpr const char* kHeading = "bv-heading";
inline constexpr const char* kDisplay = "bv-display";

// The GUI's default definitions plus the font data "bv-regular", "bv-bold" and "bv-display"
// (scale 1) and the three families.
bv_gui::uifont::FontDefinitions font_definitions();

// Replaces the context's font definitions with font_definitions(). They take effect from the
// next pass, so a frame that installs them draws nothing and asks for another.
void install_fonts(GuiPort& gui);

// Whether the context's fonts at its current scale have the family "bv-heading".
bool ensure(const GuiPort& gui);

// The GUI font size (in ems) that gives a text of nominal size s capitals 0.62 x s high.
float gui_font_size(float nominal, const bv_gui::uifont::Face& face);

}  // namespace bv_menu::theme
