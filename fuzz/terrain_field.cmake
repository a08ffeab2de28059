bv_fuzz_target(NAME terrain_field SOURCE ${CMAKE_CURRENT_LIST_DIR}/terrain_field_fuzz.cpp LIBS bv_game)
