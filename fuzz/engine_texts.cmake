bv_fuzz_target(NAME engine_texts SOURCE ${CMAKE_CURRENT_LIST_DIR}/engine_texts_fuzz.cpp LIBS bv_engine)
