# The font faces embedded in the program (bv_gui::uifont): free Debian-packaged faces, taken
# from where their packages install them (tools/setup.sh installs the packages). Order matters:
# display face, UI medium, UI bold, the GUI's fallback face.
set(BV_FONT_ROOT /usr/share/fonts)
set(BV_FONT_FACES
  "opentype/league-spartan/LeagueSpartan-Bold.otf|fonts-league-spartan"
  "opentype/jura/Jura-Medium.otf|fonts-jura"
  "opentype/jura/Jura-Bold.otf|fonts-jura"
  "truetype/dejavu/DejaVuSans.ttf|fonts-dejavu-core")
set(BV_FONT_FILES "")
foreach(entry ${BV_FONT_FACES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 package)
  if(NOT EXISTS ${BV_FONT_ROOT}/${file})
    message(FATAL_ERROR "bv-gui: the font face ${BV_FONT_ROOT}/${file} is missing; "
                        "install the Debian package ${package} (tools/setup.sh does)")
  endif()
  list(APPEND BV_FONT_FILES ${file})
  # The package's copyright statement goes into the program's (cmake/install.cmake).
  set_property(GLOBAL APPEND PROPERTY BV_EMBEDDED_PACKAGES ${package})
endforeach()
bv_embed(TARGET bv_gui NAME ui_faces ROOT ${BV_FONT_ROOT} FILES ${BV_FONT_FILES})
