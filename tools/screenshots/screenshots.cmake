# The helper of tools/screenshots.sh (a playable asset tree for the program, the check of the
# pictures it writes, and a window manager's close request). The test runs the short version of
# the script under Xvfb: the first setup screen, one map, the menus with a solo level and its
# pause menu, and the network screens. It runs alone: a game frame under Mesa takes seconds, and
# the cores of a parallel suite would stretch its waits.
if(BV_TESTS)
  find_package(X11 REQUIRED)
  add_executable(screenshot_check ${CMAKE_CURRENT_LIST_DIR}/screenshot_check.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/close_window.cpp)
  target_link_libraries(screenshot_check PRIVATE bv_assets bv_import_testing bv_render_testing X11::X11)
  # Its picture type and X11's share a name.
  set_target_properties(screenshot_check PROPERTIES UNITY_BUILD OFF)
  add_test(NAME screenshots
           COMMAND ${PROJECT_SOURCE_DIR}/tools/screenshots.sh --short ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(screenshots PROPERTIES ENVIRONMENT "BV_BUILD=${CMAKE_BINARY_DIR}" TIMEOUT 1800
                                              RUN_SERIAL TRUE)
endif()
