bv_fuzz_target(NAME portmap_ssdp SOURCE ${CMAKE_CURRENT_LIST_DIR}/portmap_ssdp_fuzz.cpp LIBS bv_net)
