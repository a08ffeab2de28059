bv_fuzz_target(NAME typed_address SOURCE ${CMAKE_CURRENT_LIST_DIR}/typed_address_fuzz.cpp LIBS bv_engine)
