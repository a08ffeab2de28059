bv_fuzz_target(NAME client_link SOURCE ${CMAKE_CURRENT_LIST_DIR}/client_link_fuzz.cpp LIBS bv_engine bv_net_testing)
