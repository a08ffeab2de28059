/*
 * Builds the menu's font set from the GUI's defaults plus three faces of its own, hands it to the
 * port, and converts nominal text sizes to sizes that suit a given face.
 */
#include "bv_menu/theme.hpp"

namespace bv_menu::theme {

using bv_gui::uifont::FontData;
using bv_gui::uifont::FontDefinitions;

FontDefinitions font_definitions() {
  FontDefinitions defs = FontDefinitions::defaults();
  defs.font_data.insert_or_assign("bv-regular", FontData{bv_gui::uifont::ui_font().medium.data});
  defs.font_data.insert_or_assign("bv-bold", FontData{bv_gui::uifont::ui_font().bold.data});
  defs.font_data.insert_or_assign("bv-display", FontData{bv_gui::uifont::heading_face().data});
  const std::vector<std::string> proportional = defs.families[bv_gui::uifont::kProportional];
  const auto family = [&](const char* own) {
    std::vector<std::string> fonts{own};
    fonts.insert(fonts.end(), proportional.begin(), proportional.end());
    return fonts;
  };
  defs.families.insert_or_assign(kGame, family("bv-regular"));
  defs.families.insert_or_assign(kHeading, family("bv-bold"));
  defs.families.insert_or_assign(kDisplay, family("bv-display"));
  return defs;
}

void install_fonts(GuiPort& gui) { gui.set_fonts(font_definitions()); }

bool ensure(const GuiPort& gui) { return gui.has_font_family(kHeading); }

// Solves size * cap_per_em() = 0.62 * nominal, so a face whose value is 0.7 turns a nominal 20
// into about 17.7. The face's value must not be zero.
float gui_font_size(float nominal, const bv_gui::uifont::Face& face) { return 0.62f * nominal / face.cap_per_em(); }

}  // namespace bv_menu::theme
