bv_fuzz_target(NAME master_packet SOURCE ${CMAKE_CURRENT_LIST_DIR}/master_packet_fuzz.cpp LIBS bv_master)
