# The soak runs (tools/soak.sh): the dedicated server with players coming and going beside bots,
# the master with thousands of servers and browsers, the windowed game in a match, each process
# watched for growing memory, descriptors and fault lines. The test is the short version of the
# server runs, both at once; its players and servers keep about two cores busy, which ctest
# counts against its parallel level.
if(BV_TESTS)
  add_executable(bv_soak ${CMAKE_CURRENT_LIST_DIR}/soak.cpp ${CMAKE_CURRENT_LIST_DIR}/monitor.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/child.cpp ${CMAKE_CURRENT_LIST_DIR}/player.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/dedicated.cpp ${CMAKE_CURRENT_LIST_DIR}/master.cpp
                         ${CMAKE_CURRENT_LIST_DIR}/watch.cpp ${CMAKE_CURRENT_LIST_DIR}/flood.cpp)
  target_link_libraries(bv_soak PRIVATE bv_engine bv_engine_testing bv_base_testing bv_import_testing bv_net bv_shell fmt::fmt)
  add_test(NAME soak COMMAND ${PROJECT_SOURCE_DIR}/tools/soak.sh --short all ${CMAKE_BINARY_DIR}/soak)
  set_tests_properties(soak PROPERTIES ENVIRONMENT "BV_BUILD=${CMAKE_BINARY_DIR}" TIMEOUT 900 PROCESSORS 2
                       LABELS soak)
endif()
