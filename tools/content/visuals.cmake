# The generator of the program's own maps, pictures, shapes and credits. Built with the
# project; run only by tools/content/visuals.sh, which writes its output into assets/.
add_executable(bv_content_visuals
  ${CMAKE_CURRENT_LIST_DIR}/visuals/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/visuals/common.cpp
  ${CMAKE_CURRENT_LIST_DIR}/visuals/maps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/visuals/pictures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/visuals/shapes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/visuals/credits.cpp)
target_link_libraries(bv_content_visuals PRIVATE bv_game bv_assets bv_base)
# Its generators share short local names (Ground, Vec3, ...): each compiles on its own.
set_target_properties(bv_content_visuals PROPERTIES UNITY_BUILD OFF)
