// The world's shape loading: the shape file a mission names, found under the asset tree
// whatever its letter case, read and parsed.
//
// A small tree is made once in a temporary folder: "shapes/Tank.DTS" and
// "missions/arena/rock.dts" (sample shapes), "shapes/broken.dts" (not a shape), a folder
// "shapes/folder.dts", and a shape beside the tree that no name may reach. When the input's
// first byte is even, the rest is the name as a mission writes it, looked up for the mission
// in "missions/arena"; when it is odd, the rest is the bytes of "shapes/Fuzz.DTS", loaded as
// "shapes/fuzz.dts", and through "./" names that would leave the mission's folder.
//
// Checked: a name that loads resolves inside the tree, and loads one of the tree's shapes; a
// shape file loads exactly when its bytes parse, with the parser's own error text otherwise;
// a "./" name never leaves the mission's folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_assets/dts.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_assets/testing/dts_writer.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_game/mission.hpp"

namespace {

namespace fs = std::filesystem;
namespace dts = bv_assets::dts;

void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Tree {
  bv_base::testing::TempDir dir{"fuzz-world-shapes"};
  fs::path root = dir / "assets";
  fs::path mission_dir = root / "missions" / "arena";
  std::vector<std::uint8_t> tank_bytes = bv_assets::testing::write_shape(bv_assets::testing::sample_shape(24, 2));
  std::vector<std::uint8_t> rock_bytes = bv_assets::testing::write_shape(bv_assets::testing::sample_shape(23, 3));
  dts::Shape tank = dts::Shape::parse(tank_bytes).value();
  dts::Shape rock = dts::Shape::parse(rock_bytes).value();

  Tree() {
    write(root / "shapes" / "Tank.DTS", tank_bytes);
    write(mission_dir / "rock.dts", rock_bytes);
    write(dir / "outside.dts", rock_bytes);
    const std::uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 's', 'h', 'a', 'p', 'e'};
    write(root / "shapes" / "broken.dts", junk);
    fs::create_directories(root / "shapes" / "folder.dts");
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

bool inside(const fs::path& path, const fs::path& top) {
  const fs::path rel = path.lexically_normal().lexically_relative(top.lexically_normal());
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

// Shapes compared by what tells them apart here (floats may be NaN in a fuzzed file).
bool same_outline(const dts::Shape& a, const dts::Shape& b) {
  if (a.nodes.size() != b.nodes.size() || a.meshes.size() != b.meshes.size() ||
      a.objects.size() != b.objects.size() || a.sequences.size() != b.sequences.size() ||
      a.details.size() != b.details.size())
    return false;
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    if (a.nodes[i].name != b.nodes[i].name || a.nodes[i].parent != b.nodes[i].parent) return false;
  }
  for (std::size_t i = 0; i < a.sequences.size(); ++i) {
    if (a.sequences[i].name != b.sequences[i].name) return false;
  }
  return true;
}

void load_by_name(const Tree& t, std::string_view name) {
  const auto shape = bv_game::mission::load_shape(t.root, t.mission_dir, name);
  if (!shape) {
    if (shape.error().empty()) __builtin_trap();
    return;
  }
  const auto resolved = bv_assets::resolve_contained(t.root, t.mission_dir, name);
  if (!resolved || !inside(*resolved, t.root)) __builtin_trap();
  if (!(*shape == t.tank) && !(*shape == t.rock)) __builtin_trap();
}

void load_file(const Tree& t, std::span<const std::uint8_t> bytes) {
  write(t.root / "shapes" / "Fuzz.DTS", bytes);
  const auto parsed = dts::Shape::parse(bytes);
  const auto loaded = bv_game::mission::load_shape(t.root, "shapes/fuzz.dts");
  if (parsed.has_value() != loaded.has_value()) __builtin_trap();
  if (!parsed) {
    if (loaded.error() != parsed.error().text()) __builtin_trap();
  } else if (!same_outline(*parsed, *loaded)) {
    __builtin_trap();
  }
  for (const char* name : {"./../../shapes/fuzz.dts", "./../../../outside.dts", ".//shapes/fuzz.dts"}) {
    if (bv_game::mission::load_shape(t.root, t.mission_dir, name)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Tree& t = tree();
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    load_by_name(t, std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
  } else {
    load_file(t, rest);
  }
  return 0;
}
