bv_fuzz_target(NAME portal_uri SOURCE ${CMAKE_CURRENT_LIST_DIR}/portal_uri_fuzz.cpp LIBS bv_engine)
