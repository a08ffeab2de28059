bv_fuzz_target(NAME cmdline SOURCE ${CMAKE_CURRENT_LIST_DIR}/cmdline_fuzz.cpp LIBS bv_engine)
