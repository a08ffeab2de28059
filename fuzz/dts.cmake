bv_fuzz_target(NAME dts SOURCE ${CMAKE_CURRENT_LIST_DIR}/dts_fuzz.cpp LIBS bv_assets)
