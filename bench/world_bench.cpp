// One 32 ms world step of a busy match: 32 bot tanks hunting each other with their shells on
// a hilly 256 x 256 terrain. The budget is 1% of the step (320 us) on one core.
#include "bv_game/testing/scenario.hpp"

#include "bv_game/world.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

namespace t = bv_game::testing;
using bv_game::geom::Vec3;
using bv_game::world::World;

constexpr int kBots = 32;
constexpr int64_t kSide = 256;
constexpr float kSquare = 8.0f;

bv_game::terrain::HeightField hills() {
  std::vector<float> heights(static_cast<std::size_t>(kSide * kSide));
  for (int64_t row = 0; row < kSide; ++row) {
    for (int64_t column = 0; column < kSide; ++column) {
      const float x = static_cast<float>(column);
      const float y = static_cast<float>(row);
      heights[static_cast<std::size_t>(column + row * kSide)] =
          6.0f * std::sin(x * 0.11f) * std::cos(y * 0.07f) + 3.0f * std::sin((x + y) * 0.23f) + 10.0f;
    }
  }
  return bv_game::terrain::HeightField(std::move(heights), kSide, kSquare);
}

struct Match {
  World world{hills()};
  int added = 0;

  Match() {
    world.area = bv_game::world::Area{-400, -400, 800, 800};
    for (int i = 0; i < 9; ++i) {
      world.spawn_points.push_back({-300.0f + 75.0f * static_cast<float>(i), 150.0f, 20.0f});
      world.spawn_points.push_back({-300.0f + 75.0f * static_cast<float>(i), -150.0f, 20.0f});
    }
    world.add_static(t::box_shape({-8, -8, 0}, {8, 8, 30}), t::at({0, 0, 5}));
    world.add_static(t::box_shape({-8, -8, 0}, {8, 8, 30}), t::at({120, -60, 5}));
    refill();
  }

  void refill() {
    // Removed bots come back, as the rules would bring them.
    while (static_cast<int>(world.tanks.size()) < kBots) {
      const int slot = added % kBots;
      const Vec3 at{-210.0f + 60.0f * static_cast<float>(slot % 8),
                    -150.0f + 100.0f * static_cast<float>(slot / 8), 0.0f};
      const auto id = world.add_tank_at(t::tank_params(), at, t::facing(0, 1));
      world.set_tank_transform(id, at, std::nullopt);
      world.set_ai(id, t::bot_ai());
      world.set_projectile(id, added % 3 == 0 ? t::bouncer() : t::shell());
      ++added;
    }
  }

  void step() {
    refill();
    benchmark::DoNotOptimize(world.tick());
  }
};

void BM_WorldStep32Bots(benchmark::State& state) {
  Match match;
  for (int i = 0; i < 300; ++i) match.step();  // into the fight
  std::size_t projectiles = 0;
  std::size_t steps = 0;
  for (auto _ : state) {
    match.step();
    projectiles += match.world.projectiles.size();
    ++steps;
  }
  state.counters["tanks"] = static_cast<double>(match.world.tanks.size());
  state.counters["projectiles"] = static_cast<double>(projectiles) / static_cast<double>(steps);
}
BENCHMARK(BM_WorldStep32Bots)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
