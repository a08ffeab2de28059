# Writes the import tests' synthetic Brimvale install into a folder: `synthetic_install [--large | --bench] DIR`.
# tools/screenshots.sh types that folder into the first-run setup screen.
add_executable(synthetic_install ${CMAKE_CURRENT_LIST_DIR}/synthetic_install.cpp)
target_link_libraries(synthetic_install PRIVATE bv_import bv_import_testing)
