bv_fuzz_target(NAME portmap_http_read SOURCE ${CMAKE_CURRENT_LIST_DIR}/portmap_http_read_fuzz.cpp LIBS bv_net)
