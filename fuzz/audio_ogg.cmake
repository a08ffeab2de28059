bv_fuzz_target(NAME audio_ogg SOURCE ${CMAKE_CURRENT_LIST_DIR}/audio_ogg_fuzz.cpp LIBS bv_audio bv_base_testing)
