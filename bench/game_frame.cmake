bv_bench(NAME game_frame SOURCE ${CMAKE_CURRENT_LIST_DIR}/game_frame_bench.cpp
         LIBS bv_engine bv_engine_testing bv_render_testing bv_import_testing bv_base_testing)
target_compile_definitions(bench_game_frame PRIVATE BV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
