bv_bench(NAME scene_caches SOURCE ${CMAKE_CURRENT_LIST_DIR}/scene_caches_bench.cpp LIBS bv_render)
target_compile_definitions(bench_scene_caches PRIVATE BV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
