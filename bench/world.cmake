bv_bench(NAME world SOURCE ${CMAKE_CURRENT_LIST_DIR}/world_bench.cpp LIBS bv_game_testing)
