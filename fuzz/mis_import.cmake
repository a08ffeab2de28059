bv_fuzz_target(NAME mis_import SOURCE ${CMAKE_CURRENT_LIST_DIR}/mis_import_fuzz.cpp LIBS bv_import)
