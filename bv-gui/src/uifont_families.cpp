/*
 * Builds the default font setup: the fallback face's data under one name, which the proportional
 * family then lists.
 */
#include "bv_gui/uifont_families.hpp"

#include "bv_gui/uifont.hpp"

namespace bv_gui::uifont {

FontDefinitions FontDefinitions::defaults() {
  FontDefinitions defs;
  defs.font_data.emplace("default-sans", FontData{fallback_face().data});
  defs.families.emplace(kProportional, std::vector<std::string>{"default-sans"});
  return defs;
}

}  // namespace bv_gui::uifont
