bv_fuzz_target(NAME move_queue SOURCE ${CMAKE_CURRENT_LIST_DIR}/move_queue_fuzz.cpp LIBS bv_netgame)
