// Path texts from data, missions and servers: the contained resolution of a written path and
// its case-insensitive lookup on disk, the relative path of a file under a mod folder, and the
// file of a definition set name. Whatever the text, every result stays under its root: a
// resolved or found path under the asset tree (or the enabled mod's folder, whose file may take
// its place), a mod-relative path with no "..", root or empty component, a set's file in the
// tree's data/ folder, and a mission id's or legacy mission reference's file directly in
// "missions/".
//
// A small asset tree with one mod is made once in a fresh temporary folder (removed at exit);
// the input is the written text itself.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/layout.hpp"
#include "bv_assets/mods.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

struct Tree {
  bv_base::testing::TempDir dir{"fuzz-paths"};
  fs::path root = (dir / "assets").lexically_normal();
  fs::path mod = (dir / "mods" / "bigguns").lexically_normal();
  fs::path base = root / "missions";

  Tree() {
    for (const char* f : {"data/Tanks.ron", "data/sounds.ron", "missions/Arena.ron", "missions/arena.ter",
                          "shapes/Tank/Body.dts", "shapes/tank/turret.DTS", "sub/dir/deep.txt"}) {
      fs::create_directories((root / f).parent_path());
      std::ofstream(root / f) << "x";
    }
    fs::create_directories(mod / "data");
    std::ofstream(mod / "data" / "tanks.ron") << "mod";
    bv_assets::mods::Overlay overlay(root);
    overlay.add_mod(mod, {{"data/tanks.ron", mod / "data" / "tanks.ron"}});
    bv_assets::mods::install(std::move(overlay));
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

// True when `path`, taken lexically, is `top` or lies inside it.
bool inside(const fs::path& path, const fs::path& top) {
  const fs::path rel = path.lexically_normal().lexically_relative(top);
  if (rel.empty()) return false;
  const auto first = rel.begin();
  return *first != ".." && !rel.is_absolute();
}

bool under_tree(const fs::path& path, const Tree& t) { return inside(path, t.root) || inside(path, t.mod); }

// "missions/<id>.ron" with an id that names a file directly in that folder: no separator,
// drive colon or NUL, and neither "." nor "..", nor any ".." inside it (the code refuses those
// outright). The ".." of "a." + ".ron" is the file "a..ron", which stays in the folder.
bool mission_file(const std::optional<std::string>& rel) {
  if (!rel) return true;
  if (!rel->starts_with("missions/") || !rel->ends_with(".ron")) return false;
  const std::string_view id = std::string_view(*rel).substr(9, rel->size() - 9 - 4);
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos && id != "." &&
         id.find("..") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Tree& t = tree();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto resolved = bv_assets::resolve_contained(t.root, t.base, text)) {
    if (!under_tree(*resolved, t)) __builtin_trap();
    if (const auto found = bv_assets::find_ci(*resolved)) {
      if (!under_tree(*found, t)) __builtin_trap();
    }
  }

  if (text.find('\0') == std::string_view::npos) {
    for (const fs::path& top : {t.root, t.mod}) {
      const auto rel = bv_assets::mods::rel_under(fs::path(std::string(text)), top);
      if (!rel) continue;
      const fs::path p(*rel);
      if (rel->empty() || p.is_absolute()) __builtin_trap();
      for (const auto& part : p) {
        if (part == ".." || part.empty()) __builtin_trap();
      }
      if (!inside(top / p, top)) __builtin_trap();
    }
  }

  if (const auto file = bv_assets::data::defs::file_path(t.root, text)) {
    if (file->parent_path() != t.root / "data" || file->filename().string() != std::string(text) + ".ron") {
      __builtin_trap();
    }
  }
  if (!mission_file(bv_assets::layout::mission(text))) __builtin_trap();
  if (!mission_file(bv_assets::layout::migrate_mission(text))) __builtin_trap();
  return 0;
}
