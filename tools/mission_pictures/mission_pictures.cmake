# The mission pictures of the program's own maps as the importer has them rendered (1528 x 528,
# drawn at twice the size and shrunk), written as PNG files into a folder for review:
# `mission_pictures OUT`. The test runs it into the build folder and fails when no OpenGL 4.5
# context can be made, a map does not build or a picture comes out blank.
add_executable(mission_pictures ${CMAKE_CURRENT_LIST_DIR}/mission_pictures.cpp)
target_link_libraries(mission_pictures PRIVATE bv_engine bv_render_testing)
target_compile_definitions(mission_pictures PRIVATE BV_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
if(BV_TESTS)
  add_test(NAME mission_pictures COMMAND mission_pictures ${CMAKE_BINARY_DIR}/mission-pictures)
  # The tool's six GL devices share one software screen that lives until the process ends, and
  # with it two idle threads per processor (rasteriser and compute pool). The sanitized build's
  # leak check at exit has to stop and scan every thread still alive, and in a loaded parallel
  # run its tracer once crashed doing so. Rasterising on the drawing thread leaves the main
  # thread as the only one alive at exit.
  set_tests_properties(mission_pictures PROPERTIES ENVIRONMENT "LP_NUM_THREADS=0")
endif()
