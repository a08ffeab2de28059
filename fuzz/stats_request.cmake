bv_fuzz_target(NAME stats_request SOURCE ${CMAKE_CURRENT_LIST_DIR}/stats_request_fuzz.cpp LIBS bv_master)
