bv_fuzz_target(NAME catalog SOURCE ${CMAKE_CURRENT_LIST_DIR}/catalog_fuzz.cpp LIBS bv_shell)
