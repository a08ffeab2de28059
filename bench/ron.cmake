bv_bench(NAME ron SOURCE ${CMAKE_CURRENT_LIST_DIR}/ron_bench.cpp LIBS bv_assets)
