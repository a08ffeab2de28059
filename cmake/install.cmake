# What `cmake --install BUILD --prefix PREFIX` puts on a Linux desktop: the program, its own asset
# files where the installed program looks for them (PREFIX/share/openbv/assets, beside the
# installed mods folder), the desktop entry named after the application id the window announces,
# its icon and the AppStream metainfo.
include(GNUInstallDirs)
set(BV_APP_ID org.openbv.devteam.OpenBV)

install(TARGETS openbv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/openbv/assets)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${BV_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${BV_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/assets/art/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME ${BV_APP_ID}.png)

if(BV_TESTS)
  # Installs into a temporary prefix, validates the desktop files and starts the installed
  # program: its help, an import of a synthetic install and a dedicated server on it.
  add_test(NAME install
           COMMAND ${PROJECT_SOURCE_DIR}/tools/install_check.sh ${CMAKE_BINARY_DIR} ${BV_APP_ID})
  set_tests_properties(install PROPERTIES TIMEOUT 600)
endif()
