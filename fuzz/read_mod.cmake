bv_fuzz_target(NAME read_mod SOURCE ${CMAKE_CURRENT_LIST_DIR}/read_mod_fuzz.cpp LIBS bv_assets bv_base_testing)
