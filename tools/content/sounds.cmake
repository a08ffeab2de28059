# The generator of the program's own music and announcer voices; built only on request
# (tools/content/sounds.sh), never by a normal build.
add_executable(content_sounds EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/sounds.cpp)
target_link_libraries(content_sounds PRIVATE bv_import)
