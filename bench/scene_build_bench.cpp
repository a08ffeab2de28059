// Building the scene of one of the program's own maps ("bv4_1": 233 props of 15 shapes, a sky
// box with two sprites, eight terrain materials), cold: the texture caches are trimmed and the
// remembered direct lights forgotten before each build, so every image is read and decoded again
// on the worker pool, every shape file is read and parsed again, and the lightmap is baked (its
// sample heights, normals and caster shadows spread over the parallel map). The counter
// "bake_ms" is the bake's share.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bv_render/lighting.hpp"
#include "bv_render/scene.hpp"
#include "bv_render/testing/missions.hpp"
#include "bv_render/textures.hpp"

namespace {

namespace fs = std::filesystem;
namespace scene = bv_render::scene;

const fs::path kRoot = fs::path(BV_SOURCE_DIR) / "assets";

void SceneBuildCold(benchmark::State& state) {
  const auto input = bv_render::testing::own_mission(kRoot, "bv4_1");
  const auto objects = input.pointers();
  const auto keep = [](const scene::SceneObject&) { return true; };
  double bake_ms = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    bv_render::textures::trim();
    bv_render::lighting::forget_shared_direct_lights();
    state.ResumeTiming();
    auto built = scene::Scene::from_objects_filtered(kRoot, kRoot / "missions", objects, input.defs, keep);
    if (!built) {
      state.SkipWithError(built.error().c_str());
      return;
    }
    bake_ms += std::chrono::duration<double, std::milli>(built->bake_time).count();
    state.PauseTiming();
    built = tl::unexpected(std::string());  // the scene's layers go before the next trim
    state.ResumeTiming();
  }
  state.counters["bake_ms"] = bake_ms / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * objects.size()));  // mission objects
}
BENCHMARK(SceneBuildCold)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
