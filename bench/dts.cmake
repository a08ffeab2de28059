bv_bench(NAME dts SOURCE ${CMAKE_CURRENT_LIST_DIR}/dts_bench.cpp LIBS bv_assets_testing)
