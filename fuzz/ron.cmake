bv_fuzz_target(NAME ron SOURCE ${CMAKE_CURRENT_LIST_DIR}/ron_fuzz.cpp LIBS bv_assets)
