// The scene's texture caches on one of the program's own maps, and the pose of an animated shape.
//
// Textures: every image the map "bv4_1" draws (the terrain's materials, its detail and macro
// textures, the sky's faces and each prop's materials), found the way scene building finds them,
// then decoded into layers through `prefetch` and read back by the single-threaded consumers.
// Cold: the caches are trimmed first, so each image is read and decoded again on the worker
// pool. Warm: every image is already cached, as for the next scene that uses them.
//
// Pose: a 32-node skeleton with a 30-key cyclic sequence over every node, posed at a time
// between two keys and turned into its instance matrices, the per-frame work of one animated
// instance in the renderer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bv_assets/data/mission.hpp"
#include "bv_assets/file_read.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_assets/terrain.hpp"
#include "bv_base/text.hpp"
#include "bv_render/pose.hpp"
#include "bv_render/textures.hpp"

namespace {

namespace fs = std::filesystem;
namespace textures = bv_render::textures;
namespace pose = bv_render::pose;

const fs::path kRoot = fs::path(BV_SOURCE_DIR) / "assets";

void add(std::vector<fs::path>& out, std::set<fs::path>& seen, const std::optional<fs::path>& image) {
  if (image && seen.insert(*image).second) out.push_back(*image);
}

// Every image file of the map, each once.
std::vector<fs::path> map_images(const std::string& id) {
  std::vector<fs::path> images;
  std::set<fs::path> seen;
  const fs::path missions = kRoot / "missions";
  const auto mission = bv_assets::data::mission::load(missions / (id + ".ron"));
  if (!mission) return images;
  for (const auto& top : mission->scene_objects(bv_assets::data::mission::applies_at_run_time)) {
    for (const auto* object : top.walk()) {
      for (const char* key : {"detail_texture", "macro_texture"}) {
        if (const auto v = object->get(key); v && !v->empty()) {
          add(images, seen, textures::find(bv_assets::resolve(kRoot, missions, *v)));
        }
      }
      if (const auto v = object->get("terrain_file")) {
        const auto bytes = bv_assets::read_regular_file(bv_assets::resolve(kRoot, missions, *v));
        if (!bytes) continue;
        const auto terrain =
            bv_assets::terrain::Terrain::parse({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
        if (!terrain) continue;
        for (const auto& name : terrain->names) {
          if (!name.empty()) add(images, seen, textures::find(kRoot / name));
        }
      }
      if (const auto v = object->get("material_list")) {
        const fs::path list = bv_assets::resolve(kRoot, missions, *v);
        const auto text = bv_assets::read_regular_file(list);
        if (!text) continue;
        std::string_view rest = *text;
        while (!rest.empty()) {
          const auto end = rest.find('\n');
          const auto line = bv_base::text::trim(rest.substr(0, end));
          rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
          if (!line.empty()) add(images, seen, textures::image_file(list.parent_path(), line));
        }
      }
      if (const auto v = object->get("shape")) {
        const fs::path path = bv_assets::resolve(kRoot, missions, *v);
        const auto shape = pose::shape(path);
        if (!shape) continue;
        for (const auto& m : shape->materials) add(images, seen, textures::image_file(path.parent_path(), m.texture_name()));
      }
    }
  }
  return images;
}

const std::vector<fs::path>& bv4_1_images() {
  static const std::vector<fs::path> images = [] {
    auto found = map_images("bv4_1");
    std::fprintf(stderr, "bv4_1: %zu images\n", found.size());
    return found;
  }();
  return images;
}

// What the scene's loaders do after the prefetch: each image's layer, one after the other.
std::size_t read_layers(const std::vector<fs::path>& images) {
  std::size_t ok = 0;
  for (const auto& image : images) ok += textures::layer(image).has_value();
  return ok;
}

void BM_MapTexturesCold(benchmark::State& state) {
  const auto& images = bv4_1_images();
  if (images.empty()) {
    state.SkipWithError("no images found for bv4_1");
    return;
  }
  for (auto _ : state) {
    textures::trim();
    textures::prefetch(images);
    benchmark::DoNotOptimize(read_layers(images));
  }
  state.counters["images"] = static_cast<double>(images.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * images.size()));  // images
  state.counters["layers_MiB"] = static_cast<double>(textures::cache_bytes().layers >> 20);
  textures::trim();
}
BENCHMARK(BM_MapTexturesCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MapTexturesWarm(benchmark::State& state) {
  const auto& images = bv4_1_images();
  textures::trim();
  textures::prefetch(images);
  for (auto _ : state) {
    textures::prefetch(images);
    benchmark::DoNotOptimize(read_layers(images));
  }
  state.counters["images"] = static_cast<double>(images.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * images.size()));  // images
  textures::trim();
}
BENCHMARK(BM_MapTexturesWarm)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 32-node skeleton: a spine of 8 with three 8-node limbs hanging from it, one object per node,
// and a cyclic 30-key sequence rotating and moving every node.
bv_assets::dts::Shape posed_shape() {
  namespace dts = bv_assets::dts;
  constexpr std::uint32_t kNodes = 32, kKeys = 30;
  dts::Shape s;
  for (std::uint32_t i = 0; i < kNodes; ++i) {
    std::optional<std::uint32_t> parent;
    if (i % 8 != 0) parent = i - 1;
    else if (i > 0) parent = i / 8 - 1;
    s.nodes.push_back({"node" + std::to_string(i), parent, {}, {0.0f, 0.0f, 0.5f}});
    s.objects.push_back({"part" + std::to_string(i), i, 0, 0, 1.0f});
  }
  dts::Sequence q;
  q.name = "Run";
  q.flags = 0x10;
  q.keyframe_count = kKeys;
  q.duration = 1.0f;
  for (std::uint32_t i = 0; i < kNodes; ++i) {
    q.rotated_nodes.push_back(i);
    q.translated_nodes.push_back(i);
    for (std::uint32_t k = 0; k < kKeys; ++k) {
      const float a = 0.2f * std::sin(static_cast<float>(k + i) * 0.21f);
      s.node_rotations.push_back({std::sin(a), 0.0f, 0.0f, std::cos(a)});
      s.node_translations.push_back({0.0f, 0.01f * static_cast<float>(k), 0.5f});
    }
  }
  s.sequences = {q};
  for (int m = 0; m < 4; ++m) s.materials.push_back({"skin" + std::to_string(m), 0, {}, {}, {}, 1.0f, 0.0f});
  return s;
}

void BM_PosedShapeInstance(benchmark::State& state) {
  const auto shape = posed_shape();
  const pose::Rig rig(shape);
  float time = 0.0f;
  for (auto _ : state) {
    const auto locals = pose::sequence_pose_of(shape, "run", time);
    const auto matrices = rig.instance_matrices(locals, {}, {}, {});
    benchmark::DoNotOptimize(matrices.data());
    time += 0.016f;
  }
  state.counters["nodes"] = static_cast<double>(shape.nodes.size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shape.nodes.size()));  // node poses
}
BENCHMARK(BM_PosedShapeInstance)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
