// A made-up install for the importer's tests: the folders that make a folder an install, and a
// small placeholder at every game path a recipe reads, spelt with the recipe's letter case.
// The placeholders are no valid game files; tests that convert them write real ones over them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bv_import/mapping.hpp"

namespace bv_import::testing {

// Creates "game/data/missions", "game/server/scripts" and "common" below `root`: enough for
// is_install, nothing inside.
void write_install_folders(const std::filesystem::path& root);

// write_install_folders, then one file for every game path of every entry of `recipe`
// (How::game_files, transparency pictures and the game's mission pictures included). Returns
// the game paths written, sorted, each once. Stops the test program when a file cannot be made.
std::vector<std::string> write_synthetic_install(const std::filesystem::path& root,
                                                 const mapping::Mapping& recipe);

}  // namespace bv_import::testing
