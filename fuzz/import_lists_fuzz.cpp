// A crafted install's image-file list, sky list and terrain: the input's bytes are all three
// game files of a small install, made by the import's per-entry conversion.
//
// Checked: a rewritten list names only files the run imports (an animation frame keeps its
// leading blanks and what follows its name; a sky list holds at most its kept lines); a
// rewritten terrain names only imported textures; and nothing is written but the entries'
// own assets, whatever the files name ("..", absolute paths, backslashes).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "bv_assets/file_read.hpp"
#include "bv_assets/terrain.hpp"
#include "bv_import/import.hpp"

namespace {

namespace fs = std::filesystem;
using bv_import::mapping::How;

const bv_import::mapping::Mapping& recipe() {
  static const bv_import::mapping::Mapping r{
      .files = {{"models/fx/frame01.png", How{bv_import::mapping::Copy{"game/fx/Frame01.png"}}},
                {"models/fx/frame02.png", How{bv_import::mapping::Copy{"game/fx/frame02.jpg"}}},
                {"sky/day1.png", How{bv_import::mapping::Copy{"game/fx/day1.jpg"}}},
                {"terrain/t/grass.png", How{bv_import::mapping::Copy{"game/terrains/Grass.jpg"}}},
                {"models/fx/list.ifl", How{bv_import::mapping::Ifl{"game/fx/list.ifl"}}},
                {"sky/sky.dml", How{bv_import::mapping::Dml{"game/fx/sky.dml", 2}}},
                {"missions/m.ter", How{bv_import::mapping::Terrain{"game/fx/m.ter"}}}},
      .ours = {},
      .replaced = {{"game/sound/voc.ogg", "sound/voice/voc.ogg"}}};
  return r;
}

const std::set<std::string, std::less<>> kNames = {"frame01.png", "frame02.png", "day1.png", "grass.png", "voc.ogg"};
const std::set<std::string, std::less<>> kAssets = {"models/fx/frame01.png", "models/fx/frame02.png", "sky/day1.png",
                                                    "terrain/t/grass.png", "sound/voice/voc.ogg"};

const fs::path& base() {
  static const fs::path dir = fs::temp_directory_path() / ("bv_fuzz_import_lists_" + std::to_string(::getpid()));
  return dir;
}

void write(const fs::path& path, std::string_view bytes) {
  if (!bv_import::import::write_file(path, bytes)) __builtin_trap();
}

std::string read(const fs::path& path) {
  auto bytes = bv_assets::read_regular_file(path);
  if (!bytes) __builtin_trap();
  return *bytes;
}

void check_list(const std::string& made, bool sky) {
  std::size_t lines = 0;
  for (std::size_t start = 0; start < made.size();) {
    const auto end = made.find('\n', start);
    const std::string line = made.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? made.size() : end + 1;
    const auto first = line.find_first_not_of(" \t\v\f\r");
    if (first == std::string::npos) continue;
    ++lines;
    const auto last = line.find_first_of(" \t\v\f\r", first);
    const std::string word = line.substr(first, last == std::string::npos ? std::string::npos : last - first);
    if (!kNames.contains(sky ? line : word)) __builtin_trap();
  }
  if (sky && lines > 2) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::error_code ec;
  fs::remove_all(base(), ec);
  const fs::path root = base() / "install";
  const fs::path tree = base() / "tree";
  for (const char* dir : {"game/data/missions", "game/server/scripts"}) fs::create_directories(root / dir, ec);
  for (const char* file : {"game/fx/Frame01.png", "game/fx/frame02.jpg", "game/fx/day1.jpg", "game/terrains/Grass.jpg"})
    write(root / file, "picture bytes");
  for (const char* file : {"game/fx/list.ifl", "game/fx/sky.dml", "game/fx/m.ter"}) write(root / file, bytes);

  bv_import::import::Importer importer(bv_import::import::Options::make(root, tree), recipe());
  std::set<std::string, std::less<>> made;
  for (const auto& entry : recipe().files) {
    if (importer.one(entry)) made.insert(entry.asset);
  }
  if (made.contains("models/fx/list.ifl")) check_list(read(tree / "models/fx/list.ifl"), false);
  if (made.contains("sky/sky.dml")) check_list(read(tree / "sky/sky.dml"), true);
  if (made.contains("missions/m.ter")) {
    const std::string ter = read(tree / "missions/m.ter");
    const auto terrain = bv_assets::terrain::Terrain::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(ter.data()), ter.size()));
    if (!terrain) __builtin_trap();
    for (const std::string& name : terrain->names) {
      if (!name.empty() && !kAssets.contains(name)) __builtin_trap();
    }
  }
  // The tree holds the entries' assets and nothing else; nothing appeared beside it.
  for (const auto& e : fs::recursive_directory_iterator(tree, ec)) {
    if (e.is_regular_file() && !made.contains(fs::relative(e.path(), tree).generic_string())) __builtin_trap();
  }
  for (const auto& e : fs::directory_iterator(base(), ec)) {
    const std::string name = e.path().filename().string();
    if (name != "install" && name != "tree") __builtin_trap();
  }
  fs::remove_all(base(), ec);
  return 0;
}
