# Builds the import recipe and the program's own files into bv_import with bv_embed.
#
# The own files are the paths of the recipe's `ours` list; each one that exists under assets/
# at configure time is embedded. Adding or removing a file anywhere under assets/, or editing
# the recipe, re-runs the configure step; editing an embedded file rebuilds its table.

set(bv_import_recipe ${CMAKE_CURRENT_SOURCE_DIR}/data/mapping.ron)
set(bv_import_assets ${PROJECT_SOURCE_DIR}/assets)

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bv_import_recipe})
# Only for the configure re-run when a file appears or goes in any folder below assets/.
file(GLOB_RECURSE bv_import_watch CONFIGURE_DEPENDS ${bv_import_assets}/*)

file(READ ${bv_import_recipe} bv_import_text)
if(NOT bv_import_text MATCHES "\n[ \t]*ours:[ \t]*\\[([^]]*)\\]")
  message(FATAL_ERROR "${bv_import_recipe}: no `ours` list")
endif()
string(REGEX MATCHALL "\"[^\"\n]*\"" bv_import_ours "${CMAKE_MATCH_1}")

set(bv_import_present "")
foreach(quoted IN LISTS bv_import_ours)
  string(REGEX REPLACE "^\"(.*)\"$" "\\1" rel "${quoted}")
  if(rel STREQUAL "" OR rel MATCHES "^/|(^|/)\\.\\.?(/|$)|;")
    message(FATAL_ERROR "${bv_import_recipe}: own path ${quoted} is not a plain relative path")
  endif()
  if(EXISTS ${bv_import_assets}/${rel} AND NOT IS_DIRECTORY ${bv_import_assets}/${rel})
    list(APPEND bv_import_present ${rel})
  endif()
endforeach()

bv_embed(TARGET bv_import NAME import_recipe ROOT ${CMAKE_CURRENT_SOURCE_DIR}/data FILES mapping.ron)
bv_embed(TARGET bv_import NAME import_own_files ROOT ${bv_import_assets} FILES ${bv_import_present})
