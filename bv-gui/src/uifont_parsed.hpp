// The parsed face behind bv_gui::uifont::Face.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace bv_gui::uifont {

struct ParsedFont {
  stbtt_fontinfo info{};
};

}  // namespace bv_gui::uifont
