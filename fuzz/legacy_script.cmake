bv_fuzz_target(NAME legacy_script SOURCE ${CMAKE_CURRENT_LIST_DIR}/legacy_script_fuzz.cpp LIBS bv_shell)
