bv_fuzz_target(NAME console_reader SOURCE ${CMAKE_CURRENT_LIST_DIR}/console_reader_fuzz.cpp LIBS bv_engine)
