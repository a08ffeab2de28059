# Pictures of the menu widget kit and the in-game HUD drawn under Mesa's software OpenGL, written as PNG files into a
# folder for review: `menu_pictures OUT`. The test runs it into the build folder and fails when
# no OpenGL 4.5 context can be made or a picture comes out blank.
add_executable(menu_pictures ${CMAKE_CURRENT_LIST_DIR}/menu_pictures.cpp ${CMAKE_CURRENT_LIST_DIR}/hud_scene.cpp)
# The menu frames are drawn over the menu's recording fake backend.
target_link_libraries(menu_pictures PRIVATE bv_menu bv_menu_testing bv_render bv_render_testing)
# The credits page shows the program's own credits file.
target_compile_definitions(menu_pictures PRIVATE BV_CREDITS_FILE="${PROJECT_SOURCE_DIR}/assets/ui/credits.txt")
if(BV_TESTS)
  add_test(NAME menu_pictures COMMAND menu_pictures ${CMAKE_BINARY_DIR}/menu-pictures)
endif()
