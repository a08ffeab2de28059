bv_fuzz_target(NAME connect_texts SOURCE ${CMAKE_CURRENT_LIST_DIR}/connect_texts_fuzz.cpp LIBS bv_engine)
