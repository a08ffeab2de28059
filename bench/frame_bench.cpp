// One game frame: 16 tanks with turrets, 100 rockets and about 2,000 particles, every shape
// asking for a shadow (the first 64 cast). The CPU side (dynamic layers with their shadow
// casters, effect sprites, sprite preparation and the recorded draw lists) runs on the
// recording device; the full frame runs on the headless device (Mesa's software rasteriser when
// there is no GPU) and waits for the GPU to finish. Both draw the map bv1_5 at 1280 x 720.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/fx/effects.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/testing/battle.hpp"
#include "bv_render/testing/headless.hpp"
#include "bv_render/testing/missions.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace render = bv_render::render;
namespace fx = bv_render::fx;
using bv_assets::math::Vec3;

const std::filesystem::path kAssets = BV_ASSETS_DIR;

render::dynamic::DynamicInstance placed(const std::filesystem::path& shape, Vec3 p) {
  render::dynamic::DynamicInstance i;
  i.shape = shape;
  i.model[12] = p.x;
  i.model[13] = p.y;
  i.model[14] = p.z;
  return i;
}

struct Battle {
  bv_base::testing::TempDir dir{"frame-bench"};
  std::vector<render::dynamic::DynamicInstance> shapes;
  std::vector<render::dynamic::InstanceOptions> casting;  // every shape asks for a shadow
  fx::Effects effects{bv_render::testing::ember_effects(kAssets), nullptr};
  render::view::Camera camera{{0, -60, 40}, 0.0f, -0.45f};

  Battle() {
    const auto tanks = bv_render::testing::write_tanks(dir.path());
    for (int i = 0; i < 16; ++i) {
      const Vec3 p{-24.0f + 16.0f * static_cast<float>(i % 4), 16.0f * static_cast<float>(i / 4), 0};
      shapes.push_back(placed(tanks.hull, p));
      shapes.push_back(placed(tanks.turret, p + Vec3{0, 0, 2}));
      effects.add_emitter("embers", {{0, 0, 1}, p + Vec3{0, 0, 3}});
    }
    for (int i = 0; i < 100; ++i) {
      const Vec3 p{-30.0f + 0.6f * static_cast<float>(i), 20.0f + 0.2f * static_cast<float>(i % 10), 8.0f};
      shapes.push_back(placed(kAssets / "models/projectiles/mortarrocket.dts", p));
    }
    for (int i = 0; i < 3; ++i) effects.explode("flash", {10.0f * static_cast<float>(i), 20, 2});
    casting.assign(shapes.size(), {{}, true});
    // 16 emitters of one ember per 8 ms, each ember living about 1.2 s: 2,000 particles
    // after about a second.
    for (int step = 0; step < 200 && effects.particles().size() < 2000; ++step) effects.advance(16);
  }
};

// The renderer of bv1_5 with soft shadows, bloom, SSAO, glass, HDR and normal maps on.
tl::expected<render::Renderer, std::string> bv1_5_renderer(gpu::Device& device) {
  const auto input = bv_render::testing::own_mission(kAssets, "bv1_5");
  const auto scene = bv_render::scene::Scene::from_objects_filtered(
      kAssets, kAssets / "missions", input.pointers(), input.defs, [](const auto&) { return true; });
  if (!scene) return tl::unexpected(scene.error());
  render::RenderSettings settings;
  settings.extras = {0.5f, 0.8f, 1.0f, 1, 1, true, true, true};
  return render::Renderer::new_with_settings(device, gpu::TextureFormat::rgba8_unorm_srgb, *scene, settings);
}

// Sets the battle's shapes and effects and renders one frame of it.
void frame(gpu::Device& device, render::Renderer& r, const gpu::Texture& target, const Battle& battle) {
  (void)r.set_dynamic_with(device, battle.shapes, battle.casting);
  (void)r.set_effects(device, battle.effects);
  (void)r.render_view(device, target, {std::nullopt, battle.camera, 50.0f, true}, 0.0f);
}

void BM_FrameDrawListsCpu(benchmark::State& state) {
  Battle battle;
  auto device = gpu::Device::recording_device();
  auto r = bv1_5_renderer(*device);
  auto target = gpu::render_target(*device, "frame", 1280, 720, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!r || !target) {
    state.SkipWithError(r ? "no target" : r.error().c_str());
    return;
  }
  for (auto _ : state) {
    device->recording()->commands.clear();
    frame(*device, *r, *target, battle);
    benchmark::DoNotOptimize(device->recording()->commands.size());
  }
  state.counters["particles"] = static_cast<double>(battle.effects.particles().size());
  state.counters["casters"] = static_cast<double>(r->dynamic->layers[0].casters.size());
  state.counters["commands"] = static_cast<double>(device->recording()->commands.size());
}
BENCHMARK(BM_FrameDrawListsCpu)->Unit(benchmark::kMillisecond);

void BM_FullFrameMesa1280x720(benchmark::State& state) {
  static auto g = bv_render::testing::headless_gpu();
  if (!g) {
    state.SkipWithError(g.error().c_str());
    return;
  }
  gpu::Device& device = *g->device;
  Battle battle;
  auto r = bv1_5_renderer(device);
  auto target = gpu::render_target(device, "frame", 1280, 720, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!r || !target) {
    state.SkipWithError(r ? "no target" : r.error().c_str());
    return;
  }
  for (auto _ : state) {
    frame(device, *r, *target, battle);
    device.wait_idle();
  }
}
BENCHMARK(BM_FullFrameMesa1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
