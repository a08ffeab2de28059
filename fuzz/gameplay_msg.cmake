bv_fuzz_target(NAME gameplay_msg SOURCE ${CMAKE_CURRENT_LIST_DIR}/gameplay_msg_fuzz.cpp LIBS bv_gameplay)
