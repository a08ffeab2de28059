bv_fuzz_target(NAME net_server SOURCE ${CMAKE_CURRENT_LIST_DIR}/net_server_fuzz.cpp LIBS bv_net)
