bv_bench(NAME gui SOURCE ${CMAKE_CURRENT_LIST_DIR}/gui_bench.cpp LIBS bv_gui)
