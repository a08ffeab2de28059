bv_fuzz_target(NAME image SOURCE ${CMAKE_CURRENT_LIST_DIR}/image_fuzz.cpp LIBS bv_assets)
