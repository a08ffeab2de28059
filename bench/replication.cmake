bv_bench(NAME replication SOURCE ${CMAKE_CURRENT_LIST_DIR}/replication_bench.cpp LIBS bv_netgame)
