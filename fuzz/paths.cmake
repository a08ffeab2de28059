bv_fuzz_target(NAME paths SOURCE ${CMAKE_CURRENT_LIST_DIR}/paths_fuzz.cpp LIBS bv_assets bv_base_testing)
