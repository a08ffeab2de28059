bv_fuzz_target(NAME session_msg SOURCE ${CMAKE_CURRENT_LIST_DIR}/session_msg_fuzz.cpp LIBS bv_netgame bv_net)
