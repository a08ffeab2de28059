// Font definitions of a GUI context: named font data and the named families that list them in
// order of preference (a character missing from one font is taken from the next).
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace bv_gui::uifont {

struct FontData {
  std::span<const std::byte> bytes;  // program lifetime
  float scale = 1.0f;                // size adjustment
  float y_offset = 0.0f;             // baseline adjustment, in ems
  friend bool operator==(const FontData& a, const FontData& b) {
    return a.bytes.data() == b.bytes.data() && a.bytes.size() == b.bytes.size() &&
           a.scale == b.scale && a.y_offset == b.y_offset;
  }
};

inline constexpr const char* kProportional = "proportional";

struct FontDefinitions {
  std::map<std::string, FontData> font_data;
  std::map<std::string, std::vector<std::string>> families;

  // The GUI's own fonts: the family "proportional" holding one wide-coverage sans-serif face
  // ("default-sans"), so characters the program's faces lack still draw.
  static FontDefinitions defaults();
  friend bool operator==(const FontDefinitions&, const FontDefinitions&) = default;
};

}  // namespace bv_gui::uifont
