bv_fuzz_target(NAME import_lists SOURCE ${CMAKE_CURRENT_LIST_DIR}/import_lists_fuzz.cpp LIBS bv_import)
