bv_fuzz_target(NAME defs SOURCE ${CMAKE_CURRENT_LIST_DIR}/defs_fuzz.cpp LIBS bv_assets bv_import)
