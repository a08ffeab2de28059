bv_fuzz_target(NAME snapshot SOURCE ${CMAKE_CURRENT_LIST_DIR}/snapshot_fuzz.cpp LIBS bv_netgame bv_net)
