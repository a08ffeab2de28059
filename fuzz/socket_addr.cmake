bv_fuzz_target(NAME socket_addr SOURCE ${CMAKE_CURRENT_LIST_DIR}/socket_addr_fuzz.cpp LIBS bv_net)
