bv_fuzz_target(NAME net_conn SOURCE ${CMAKE_CURRENT_LIST_DIR}/net_conn_fuzz.cpp LIBS bv_net bv_net_testing)
