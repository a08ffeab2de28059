bv_fuzz_target(NAME portmap_natpmp SOURCE ${CMAKE_CURRENT_LIST_DIR}/portmap_natpmp_fuzz.cpp LIBS bv_net)
