bv_fuzz_target(NAME ifl SOURCE ${CMAKE_CURRENT_LIST_DIR}/ifl_fuzz.cpp LIBS bv_render bv_render_testing bv_base_testing)
