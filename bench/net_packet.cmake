bv_bench(NAME net_packet SOURCE ${CMAKE_CURRENT_LIST_DIR}/net_packet_bench.cpp LIBS bv_net)
