/*
 * Stores the game's credits page as one fixed text in the output, with nothing in it computed or
 * taken from the other makers.
 */
#include "common.hpp"

namespace bv_content {

void make_credits(Output& out) {
  // The adjacent literals join into one string with no separator, so a line without its own \n
  // would run into the next.
  out.add_text("ui/credits.txt",
               "OpenBV\n"
               "\n"
               "A tank arena game on its own engine, made by the OpenBV project.\n"
               "\n"
               "Own maps\n"
               "  The Neverending Stream, Night of the Living Brains, The Dark Cortex,\n"
               "  Lunar Lobe and Cortex Craters: terrain, textures, skies and props made by\n"
               "  the project's content generators.\n"
               "\n"
               "Music and announcer\n"
               "  Synthesized by the project's sound generators.\n"
               "\n"
               "Built with\n"
               "  SDL2, libepoxy, libvorbis, the stb single-file libraries, ICU, fmt,\n"
               "  tl-expected, GoogleTest and Google Benchmark, and free fonts packaged by\n"
               "  Debian.\n"
               "\n"
               "Thanks to everyone who plays.\n");
}

}  // namespace bv_content
