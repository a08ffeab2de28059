bv_bench(NAME scene_build SOURCE ${CMAKE_CURRENT_LIST_DIR}/scene_build_bench.cpp LIBS bv_render_testing)
target_compile_definitions(bench_scene_build PRIVATE BV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
