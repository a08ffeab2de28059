bv_fuzz_target(NAME net_text SOURCE ${CMAKE_CURRENT_LIST_DIR}/net_text_fuzz.cpp LIBS bv_net)
