bv_bench(NAME key_picture SOURCE ${CMAKE_CURRENT_LIST_DIR}/key_picture_bench.cpp
         LIBS bv_engine bv_engine_testing bv_render_testing bv_import_testing bv_base_testing)
