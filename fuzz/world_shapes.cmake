bv_fuzz_target(NAME world_shapes SOURCE ${CMAKE_CURRENT_LIST_DIR}/world_shapes_fuzz.cpp LIBS bv_game bv_assets_testing bv_base_testing)
