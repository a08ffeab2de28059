bv_bench(NAME world SOURCE ${CMAKE_CURRENT_LIST_DIR}/world_bench.cpp LIBS bv_game)
# The match is built with the simulation tests' scenario builder.
file(GLOB world_bench_support CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bv-game/tests/support/*.cpp)
target_sources(bench_world PRIVATE ${world_bench_support})
target_include_directories(bench_world PRIVATE ${PROJECT_SOURCE_DIR}/bv-game/tests)
