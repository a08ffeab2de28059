bv_fuzz_target(NAME shape_set LIBS bv_render SOURCE ${CMAKE_CURRENT_LIST_DIR}/shape_set_fuzz.cpp)
