bv_bench(NAME import SOURCE ${CMAKE_CURRENT_LIST_DIR}/import_bench.cpp LIBS bv_engine bv_import bv_import_testing bv_base_testing)
