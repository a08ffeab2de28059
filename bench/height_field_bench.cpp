// Terrain queries of the world step: heights under tanks, a projectile's step against the
// surface, and a long line-of-sight ray.
#include "bv_game/terrain.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using bv_game::terrain::HeightField;
using bv_game::terrain::Vec3;

HeightField make_field(float top = 60.0f) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> h(0.0f, top);
  std::vector<float> heights(256 * 256);
  for (float& v : heights) v = h(gen);
  return HeightField(std::move(heights), 256, 8.0f);
}

void BM_Height(benchmark::State& state) {
  const HeightField f = make_field();
  float x = -500.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.height_and_normal(x, 0.37f * x));
    x += 0.731f;
    if (x > 500.0f) x = -500.0f;
  }
  state.SetItemsProcessed(state.iterations());  // height queries
}
BENCHMARK(BM_Height);

void BM_ProjectileStep(benchmark::State& state) {
  const HeightField f = make_field();
  for (auto _ : state) {
    // One 32 ms step of a shell at 100 units per second, above the terrain.
    benchmark::DoNotOptimize(f.segment_hit(Vec3{10.0f, 20.0f, 80.0f}, Vec3{13.2f, 20.5f, 79.0f}));
  }
  state.SetItemsProcessed(state.iterations());  // segments
}
BENCHMARK(BM_ProjectileStep);

void BM_LongRay(benchmark::State& state) {
  // Skims just above the highest sample for about 290 cells without meeting the surface.
  const HeightField f = make_field(10.0f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.segment_hit(Vec3{-900.0f, -700.0f, 10.2f}, Vec3{900.0f, 800.0f, 10.4f}));
  }
  state.SetItemsProcessed(state.iterations());  // segments
}
BENCHMARK(BM_LongRay);

}  // namespace

BENCHMARK_MAIN();
