bv_fuzz_target(NAME binds SOURCE ${CMAKE_CURRENT_LIST_DIR}/binds_fuzz.cpp LIBS bv_gameplay)
