# The helper of tools/screenshots.sh: a playable asset tree for the program, and the check of the
# pictures it writes. The script is not yet a ctest: the local player's first control object does
# not reach the client's play screen in a window yet, so the pictures show no game.
if(BV_TESTS)
  add_executable(screenshot_check ${CMAKE_CURRENT_LIST_DIR}/screenshot_check.cpp)
  target_link_libraries(screenshot_check PRIVATE bv_assets bv_import_testing bv_render_testing)
endif()
