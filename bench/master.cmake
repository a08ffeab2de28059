bv_bench(NAME master SOURCE ${CMAKE_CURRENT_LIST_DIR}/master_bench.cpp LIBS bv_master)
