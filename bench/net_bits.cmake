bv_bench(NAME net_bits SOURCE ${CMAKE_CURRENT_LIST_DIR}/net_bits_bench.cpp LIBS bv_net)
