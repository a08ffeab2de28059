bv_bench(NAME height_field SOURCE ${CMAKE_CURRENT_LIST_DIR}/height_field_bench.cpp LIBS bv_game)
