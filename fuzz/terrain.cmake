bv_fuzz_target(NAME terrain SOURCE ${CMAKE_CURRENT_LIST_DIR}/terrain_fuzz.cpp LIBS bv_assets)
