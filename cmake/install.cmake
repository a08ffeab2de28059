# What `cmake --install BUILD --prefix PREFIX` puts on a Linux desktop: the program, its own asset
# files where the installed program looks for them (PREFIX/share/openbv/assets, beside the
# installed mods folder), the desktop entry named after the application id the window announces,
# its icon, the AppStream metainfo, and the copyright and changelog files in share/doc/openbv.
# The Debian package (below) is made from the same rules.
include(GNUInstallDirs)
set(BV_APP_ID org.openbv.devteam.OpenBV)
# Folders the rules create get the usual modes whatever the umask of the one who installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS openbv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/openbv/assets)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${BV_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${BV_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/art/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME ${BV_APP_ID}.png)

# The copyright file: the project's statement, then the statements of the Debian packages whose
# files the program embeds (the font faces, and the header libraries compiled into it).
set(bv_doc ${CMAKE_BINARY_DIR}/packaging)
file(READ ${PROJECT_SOURCE_DIR}/packaging/copyright bv_copyright)
get_property(bv_embedded GLOBAL PROPERTY BV_EMBEDDED_PACKAGES)
list(APPEND bv_embedded libstb-dev libexpected-dev)
list(REMOVE_DUPLICATES bv_embedded)
foreach(package ${bv_embedded})
  set(statement /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${statement})
    message(FATAL_ERROR "install: ${statement} is missing; install the Debian package ${package}")
  endif()
  file(READ ${statement} text)
  string(APPEND bv_copyright "\n-------- ${package} --------\n\n${text}")
endforeach()
file(WRITE ${bv_doc}/copyright "${bv_copyright}")
# The changelog, compressed as Debian wants it: the most, and without a name or a time stamp.
execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog
                OUTPUT_FILE ${bv_doc}/changelog.gz RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install: gzip of packaging/changelog failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_SOURCE_DIR}/packaging/changelog)
install(FILES ${bv_doc}/copyright ${bv_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/openbv)

# The Debian package: `cmake --build BUILD --target package` (or `cpack -G DEB` in BUILD) makes
# BUILD/openbv_<version>_<arch>.deb from the rules above, under /usr, with the program in
# /usr/games as Debian wants a game's (cmake/deb_games.cmake). The program is stripped (the
# build folder keeps the one with its debugging information, same build id); dpkg-shlibdeps finds
# the libraries it links. Release packages come from an optimised build without sanitizers.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME openbv)
set(CPACK_PACKAGE_VENDOR "OpenBV developers")
set(CPACK_PACKAGE_CONTACT "OpenBV developers <devteam@openbv.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/openbv/openbv)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D tank arena game")
set(CPACK_PACKAGE_DESCRIPTION
    "OpenBV re-creates the play of an early-2000s online tank game, Brimvale, on its
own engine: a solo campaign with lives and high scores, custom games with bots,
and multiplayer over a local network or the internet, with dedicated and master
servers. It plays with Brimvale's art, which it imports once from an installed
copy of the game.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libepoxy opens the GL and EGL libraries at run time, so no link names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1")
# The folder chooser and the error dialog (zenity), opening folders (xdg-open); the import
# levels its mixed sounds with ffmpeg, and the release check asks with curl.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg, curl")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_games.cmake)
include(CPack)

if(BV_TESTS)
  # Installs into a temporary prefix, validates the desktop files and starts the installed
  # program: its help, an import of a synthetic install and a dedicated server on it.
  add_test(NAME install
           COMMAND ${PROJECT_SOURCE_DIR}/tools/install_check.sh ${CMAKE_BINARY_DIR} ${BV_APP_ID})
  # The same on the Debian package of this build folder, unpacked into a temporary root, after
  # checks of its fields, its dependencies (declared and installed) and lintian's.
  add_test(NAME package
           COMMAND ${PROJECT_SOURCE_DIR}/tools/install_check.sh ${CMAKE_BINARY_DIR} ${BV_APP_ID}
                   --package ${PROJECT_VERSION})
  set_tests_properties(install package PROPERTIES TIMEOUT 600)
  if(BV_SANITIZE)
    set_tests_properties(package PROPERTIES ENVIRONMENT BV_PACKAGE_COMPRESSION=gzip)
  endif()
endif()
