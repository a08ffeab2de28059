bv_fuzz_target(NAME game_path SOURCE ${CMAKE_CURRENT_LIST_DIR}/game_path_fuzz.cpp LIBS bv_engine)
