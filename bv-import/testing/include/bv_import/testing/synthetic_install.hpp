// A made-up install for tests and benchmarks: the folders that make a folder an install, and a
// small valid file at every game path a recipe reads, spelt with the recipe's letter case, all
// made by the project's own writers: shapes (tanks with the nodes the game reads, props and
// pick-ups with a collision level), terrains whose materials name the terrain pictures,
// mission scripts in the original script form, pictures and transparency pictures (JPEG or
// PNG as the extension says), image-file and sky lists naming real frames, and sounds (Ogg
// Vorbis or WAV). Importing it gives a tree the game can play.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "bv_import/mapping.hpp"

namespace bv_import::testing {

// Creates "game/data/missions", "game/server/scripts" and "common" below `root`: enough for
// is_install, nothing inside.
void write_install_folders(const std::filesystem::path& root);

// The side of the install's pictures: 32 gives every picture a normal map; 16 gives none,
// which spares a test the normal maps' cost (each is made at 512 x 512).
inline constexpr std::uint32_t kPictureSide = 32;
inline constexpr std::uint32_t kSmallPictureSide = 16;

// How big the files of a synthetic install are.
struct FileSizes {
  std::uint32_t picture_side = kPictureSide;
  std::uint32_t sound_milliseconds = 250;
};
// Large files: pictures of 128 pixels a side (each with a normal map) and sounds of 2 s, so
// that an import lasts long enough to be watched and interrupted.
inline constexpr FileSizes kLargeFiles{128, 2000};

// write_install_folders, then one valid file for every game path of every entry of `recipe`
// (How::game_files, transparency pictures and the game's mission pictures included). Returns
// the game paths written, sorted, each once. Stops the test program when a file cannot be made.
std::vector<std::string> write_synthetic_install(const std::filesystem::path& root, const mapping::Mapping& recipe,
                                                 std::uint32_t picture_side = kPictureSide);
std::vector<std::string> write_synthetic_install(const std::filesystem::path& root, const mapping::Mapping& recipe,
                                                 FileSizes sizes);

// The bytes of the synthetic file for one game path of `recipe` (the kind follows the path's
// extension and the entry that reads it).
std::string synthetic_file(std::string_view game_path, const mapping::Mapping& recipe,
                           std::uint32_t picture_side = kPictureSide);
std::string synthetic_file(std::string_view game_path, const mapping::Mapping& recipe, FileSizes sizes);

// The mission script written for a mission id such as "BV1_1": a mission group with its info,
// area, sky, sun, terrain, team drop points, props and a datablock, in the editor's form.
std::string mission_script(std::string_view id);

// An asset tree imported from a synthetic install with small pictures, made once per process in
// a temporary folder that is removed at exit. Treat it as read-only: copy it with
// copy_imported_tree to change it or to hand it to a program that may write into it. Stops the
// test program when the import fails.
const std::filesystem::path& imported_tree();

// A synthetic install of the built-in recipe with pictures too small for normal maps, written
// once per process in a temporary folder removed at exit. Read-only.
const std::filesystem::path& small_install();

// Every regular file below `root` with its bytes, by path relative to `root`: two snapshots
// are equal exactly when the trees hold the same files byte for byte.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);
void copy_imported_tree(const std::filesystem::path& to);

}  // namespace bv_import::testing
