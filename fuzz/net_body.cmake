bv_fuzz_target(NAME net_body SOURCE ${CMAKE_CURRENT_LIST_DIR}/net_body_fuzz.cpp LIBS bv_net)
