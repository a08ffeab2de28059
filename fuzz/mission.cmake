bv_fuzz_target(NAME mission SOURCE ${CMAKE_CURRENT_LIST_DIR}/mission_fuzz.cpp LIBS bv_assets)
