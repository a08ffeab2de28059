bv_bench(NAME import_media SOURCE ${CMAKE_CURRENT_LIST_DIR}/import_media_bench.cpp LIBS bv_import bv_base_testing)
