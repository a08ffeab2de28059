bv_bench(NAME frame SOURCE ${CMAKE_CURRENT_LIST_DIR}/frame_bench.cpp LIBS bv_render_testing bv_base_testing)
target_compile_definitions(bench_frame PRIVATE BV_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
