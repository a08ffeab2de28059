# A game frame and the object preview as the renderer draws them, written as PNG files into a
# folder for review: `frame_pictures OUT`. The test runs it into the build folder and fails when
# no OpenGL 4.5 context can be made, the map does not build or a picture comes out blank.
add_executable(frame_pictures ${CMAKE_CURRENT_LIST_DIR}/frame_pictures.cpp)
target_link_libraries(frame_pictures PRIVATE bv_render bv_render_testing bv_base_testing)
target_compile_definitions(frame_pictures PRIVATE BV_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
if(BV_TESTS)
  add_test(NAME frame_pictures COMMAND frame_pictures ${CMAKE_BINARY_DIR}/frame-pictures)
endif()
