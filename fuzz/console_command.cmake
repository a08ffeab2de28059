bv_fuzz_target(NAME console_command SOURCE ${CMAKE_CURRENT_LIST_DIR}/console_command_fuzz.cpp LIBS bv_engine)
