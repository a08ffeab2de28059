bv_fuzz_target(NAME portmap_answer SOURCE ${CMAKE_CURRENT_LIST_DIR}/portmap_answer_fuzz.cpp LIBS bv_net)
