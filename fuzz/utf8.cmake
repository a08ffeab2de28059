bv_fuzz_target(NAME utf8 SOURCE ${CMAKE_CURRENT_LIST_DIR}/utf8_fuzz.cpp LIBS bv_base)
