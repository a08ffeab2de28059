// One 32 ms world step of a busy match: bot tanks hunting each other with their shells on a
// hilly 256 x 256 terrain, with 8, 32 and 128 tanks. The field grows with the tank count so
// that every count plays at the same density (the 32-tank field is 800 x 800 units); the
// per-step cost then shows how the step scales with the number of tanks. The budget is 1% of
// the step (320 us) on one core; the aim for 32 tanks is under 20 us, and 128 tanks within
// four times that.
#include "bv_game/testing/scenario.hpp"

#include "bv_game/world.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

namespace t = bv_game::testing;
using bv_game::geom::Vec3;
using bv_game::world::World;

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

class Match {
 public:
  // `bots` is 8 x 4^k: the bots stand on a grid of (4 x 2) x 2^k places, 60 units apart
  // across and 100 along; the field, the spawn points and the two blocks scale with 2^k.
  explicit Match(int bots)
      : bots_(bots), scale_(std::sqrt(static_cast<float>(bots) / 32.0f)),
        columns_(static_cast<int>(std::lround(8.0f * scale_))) {
    const float s = scale_;
    world_.area = bv_game::world::Area{-400 * s, -400 * s, 800 * s, 800 * s};
    for (int i = 0; i < 9; ++i) {
      world_.spawn_points.push_back(Vec3{-300.0f + 75.0f * static_cast<float>(i), 150.0f, 20.0f} * s);
      world_.spawn_points.push_back(Vec3{-300.0f + 75.0f * static_cast<float>(i), -150.0f, 20.0f} * s);
    }
    world_.add_static(t::box_shape({-8, -8, 0}, {8, 8, 30}), t::at(Vec3{0, 0, 5} * s));
    world_.add_static(t::box_shape({-8, -8, 0}, {8, 8, 30}), t::at(Vec3{120, -60, 5} * s));
    refill();
  }

  void step() {
    refill();
    benchmark::DoNotOptimize(world_.tick());
  }

  const World& world() const { return world_; }

 private:
  void refill() {
    // Removed bots come back, as the rules would bring them.
    const int rows = bots_ / columns_;
    while (static_cast<int>(world_.tanks.size()) < bots_) {
      const int slot = added_ % bots_;
      const float column = static_cast<float>(slot % columns_) - 0.5f * static_cast<float>(columns_ - 1);
      const float row = static_cast<float>(slot / columns_) - 0.5f * static_cast<float>(rows - 1);
      const Vec3 at{60.0f * column, 100.0f * row, 0.0f};
      const auto id = world_.add_tank_at(t::tank_params(), at, t::facing(0, 1));
      world_.set_tank_transform(id, at, std::nullopt);
      world_.set_ai(id, t::bot_ai());
      world_.set_projectile(id, added_ % 3 == 0 ? t::bouncer() : t::shell());
      ++added_;
    }
  }

  World world_{hills()};
  int bots_;
  float scale_;
  int columns_;
  int added_ = 0;
};

void BM_WorldStep(benchmark::State& state) {
  Match match(static_cast<int>(state.range(0)));
  for (int i = 0; i < 300; ++i) match.step();  // into the fight
  std::size_t projectiles = 0;
  std::size_t steps = 0;
  for (auto _ : state) {
    match.step();
    projectiles += match.world().projectiles.size();
    ++steps;
  }
  state.counters["tanks"] = static_cast<double>(match.world().tanks.size());
  // Tank steps per second: the cost of one tank's step, whatever the crowd.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.counters["projectiles"] = static_cast<double>(projectiles) / static_cast<double>(steps);
}
BENCHMARK(BM_WorldStep)->ArgName("tanks")->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
