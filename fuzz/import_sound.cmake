bv_fuzz_target(NAME import_sound SOURCE ${CMAKE_CURRENT_LIST_DIR}/import_sound_fuzz.cpp LIBS bv_import)
