bv_bench(NAME mixer SOURCE ${CMAKE_CURRENT_LIST_DIR}/mixer_bench.cpp LIBS bv_audio_testing)
