bv_fuzz_target(NAME net_move SOURCE ${CMAKE_CURRENT_LIST_DIR}/net_move_fuzz.cpp LIBS bv_netgame bv_net)
