# Pictures of the program's own maps as the renderer draws them, 1280 x 720, from above each
# map's spawn point, written as PNG files into a folder for review: `map_pictures OUT`. The test
# runs it into the build folder and fails when no OpenGL 4.5 context can be made, a map does not
# build or a picture comes out blank.
add_executable(map_pictures ${CMAKE_CURRENT_LIST_DIR}/map_pictures.cpp)
# The scenes come from the own missions and are drawn by the render test support's plain view.
target_link_libraries(map_pictures PRIVATE bv_render bv_render_testing)
target_compile_definitions(map_pictures PRIVATE BV_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
if(BV_TESTS)
  add_test(NAME map_pictures COMMAND map_pictures ${CMAKE_BINARY_DIR}/map-pictures)
endif()
