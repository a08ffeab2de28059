bv_fuzz_target(NAME settings SOURCE ${CMAKE_CURRENT_LIST_DIR}/settings_fuzz.cpp LIBS bv_shell)
