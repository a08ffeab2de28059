bv_bench(NAME game_build SOURCE ${CMAKE_CURRENT_LIST_DIR}/game_build_bench.cpp
         LIBS bv_engine_testing)
target_compile_definitions(bench_game_build PRIVATE BV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
