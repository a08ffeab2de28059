bv_fuzz_target(NAME stats_read SOURCE ${CMAKE_CURRENT_LIST_DIR}/stats_read_fuzz.cpp LIBS bv_master)
