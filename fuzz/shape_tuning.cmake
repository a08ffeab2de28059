bv_fuzz_target(NAME shape_tuning SOURCE ${CMAKE_CURRENT_LIST_DIR}/shape_tuning_fuzz.cpp LIBS bv_game)
