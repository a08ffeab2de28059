bv_bench(NAME session SOURCE ${CMAKE_CURRENT_LIST_DIR}/session_bench.cpp LIBS bv_engine bv_game_testing)
