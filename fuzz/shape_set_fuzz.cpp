// Shape sets over any shape file: the static load (two instances of the shape) and the posable
// load (billboards, skin weights, the shadow proxy). Whatever the file holds, every index names
// a vertex, every batch and the shadow range lie inside the index list, every vertex's timeline
// run lies inside the timeline, and every timeline entry names a layer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bv_render/shapes.hpp"

namespace fs = std::filesystem;
namespace shapes = bv_render::shapes;

namespace {

// The folder's name outlives every static object: the exit handler that removes the folder runs
// after the path objects are destroyed.
char folder_name[4096];

// A folder of this process for the shape file, made once and removed at exit.
const fs::path& folder() {
  static const fs::path dir = [] {
    const std::string name = (fs::temp_directory_path() / "bv-fuzz-shape-set-XXXXXX").string();
    if (name.size() >= sizeof folder_name) std::abort();
    name.copy(folder_name, name.size());
    if (!mkdtemp(folder_name)) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fs::path(folder_name), ignored);
    });
    return fs::path(folder_name);
  }();
  return dir;
}

void check(const shapes::ShapeSet& set) {
  for (const std::uint32_t i : set.indices) {
    if (i >= set.vertices.size()) std::abort();
  }
  for (const auto& b : set.batches) {
    if (b.start > b.end || b.end > set.indices.size()) std::abort();
    if (b.first_instance > b.instance_end || b.instance_end > set.instances.size()) std::abort();
    if (b.lod_group >= set.lods.size()) std::abort();
  }
  if (set.shadow_range.first > set.shadow_range.second || set.shadow_range.second > set.indices.size()) std::abort();
  for (const auto& v : set.vertices) {
    if (std::size_t{v.tl_start} + v.tl_len > set.timeline.size()) std::abort();
  }
  for (const std::uint32_t layer : set.timeline) {
    if (layer >= set.layers.size()) std::abort();
  }
  for (const auto& p : set.placed) {
    if (p && (p->geometry >= set.geometries.size() || p->instance >= set.instances.size())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = folder() / "shape.dts";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  shapes::ShapeInstance instance;
  instance.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  instance.path = file;
  check(shapes::ShapeSet::load({instance, instance}));
  if (const auto posable = shapes::ShapeSet::load_posable(file)) check(posable->first);
  return 0;
}
