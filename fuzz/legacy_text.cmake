bv_fuzz_target(NAME legacy_text SOURCE ${CMAKE_CURRENT_LIST_DIR}/legacy_text_fuzz.cpp LIBS bv_game)
