bv_fuzz_target(NAME world_defs SOURCE ${CMAKE_CURRENT_LIST_DIR}/world_defs_fuzz.cpp LIBS bv_game)
