# The generator of the program's own music and announcer voices. Built with the project; run
# only by tools/content/sounds.sh, which writes its output into assets/sound/.
add_executable(bv_content_sounds ${CMAKE_CURRENT_LIST_DIR}/sounds.cpp)
target_link_libraries(bv_content_sounds PRIVATE bv_import bv_assets)
