bv_fuzz_target(NAME server_list SOURCE ${CMAKE_CURRENT_LIST_DIR}/server_list_fuzz.cpp LIBS bv_net bv_net_testing)
