bv_fuzz_target(NAME game_data SOURCE ${CMAKE_CURRENT_LIST_DIR}/game_data_fuzz.cpp LIBS bv_gameplay)
