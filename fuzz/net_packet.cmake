bv_fuzz_target(NAME net_packet SOURCE ${CMAKE_CURRENT_LIST_DIR}/net_packet_fuzz.cpp LIBS bv_net)
