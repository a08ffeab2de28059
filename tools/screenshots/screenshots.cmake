# The helper of tools/screenshots.sh (a playable asset tree for the program, and the check of
# the pictures it writes). The test runs a short version of the script: one map, under Xvfb.
if(BV_TESTS)
  add_executable(screenshot_check ${CMAKE_CURRENT_LIST_DIR}/screenshot_check.cpp)
  target_link_libraries(screenshot_check PRIVATE bv_assets bv_import_testing bv_render_testing)
  add_test(NAME screenshots
           COMMAND ${PROJECT_SOURCE_DIR}/tools/screenshots.sh --short --only maps ${CMAKE_BINARY_DIR}/screenshots)
  set_tests_properties(screenshots PROPERTIES ENVIRONMENT "BV_BUILD=${CMAKE_BINARY_DIR}" TIMEOUT 900)
endif()
