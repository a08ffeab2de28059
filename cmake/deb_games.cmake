# Run by cpack on the staged files before it makes the Debian package: Debian installs the
# programs of games in /usr/games, where the installed program finds its data folder all the same
# (/usr/share/openbv). The program is the only file in bin/.
set(bv_staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
file(GLOB bv_programs RELATIVE ${bv_staged}/bin ${bv_staged}/bin/*)
if(NOT bv_programs STREQUAL "openbv")
  message(FATAL_ERROR "deb_games: the staged bin/ holds '${bv_programs}', not the program alone")
endif()
file(RENAME ${bv_staged}/bin ${bv_staged}/games)
