bv_fuzz_target(NAME client_messages SOURCE ${CMAKE_CURRENT_LIST_DIR}/client_messages_fuzz.cpp LIBS bv_gameplay)
