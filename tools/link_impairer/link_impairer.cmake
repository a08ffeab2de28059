# A UDP relay on the loopback that delays, jitters and drops datagrams both ways between game
# clients and a server (tools/link_impairer/link_impairer.cpp); the play test's join-link part
# joins a dedicated server through it.
add_executable(link_impairer ${CMAKE_CURRENT_LIST_DIR}/link_impairer.cpp)
target_link_libraries(link_impairer PRIVATE bv_net fmt::fmt)
