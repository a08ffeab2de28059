bv_fuzz_target(NAME segment_hit SOURCE ${CMAKE_CURRENT_LIST_DIR}/segment_hit_fuzz.cpp LIBS bv_game)
