bv_fuzz_target(NAME mis_script SOURCE ${CMAKE_CURRENT_LIST_DIR}/mis_script_fuzz.cpp LIBS bv_import)
