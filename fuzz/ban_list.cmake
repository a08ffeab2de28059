bv_fuzz_target(NAME ban_list SOURCE ${CMAKE_CURRENT_LIST_DIR}/ban_list_fuzz.cpp LIBS bv_shell)
