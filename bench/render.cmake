bv_bench(NAME render SOURCE ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp LIBS bv_render_testing)
