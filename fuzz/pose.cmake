bv_fuzz_target(NAME pose SOURCE ${CMAKE_CURRENT_LIST_DIR}/pose_fuzz.cpp LIBS bv_render)
