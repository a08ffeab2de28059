bv_fuzz_target(NAME audio_wav SOURCE ${CMAKE_CURRENT_LIST_DIR}/audio_wav_fuzz.cpp LIBS bv_audio)
