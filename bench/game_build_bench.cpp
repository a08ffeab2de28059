// Building the game of a mission the size of a shipped arena: a hilly 256 x 256 terrain, 100
// props over 8 collision shapes, 16 spawn points, 8 pads and a few named markers, with the
// program's own definitions. Files are read from a temporary asset tree, so the figure holds
// the terrain read and parse, the shape loads and the world build; the engine does this once
// per mission change.
#include "bv_engine/game/sim.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>

#include <bv_assets/terrain.hpp>
#include <bv_assets/testing/dts_writer.hpp>
#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/own_defs.hpp>

namespace {

using bv_assets::mission::SceneObject;
using bv_engine::game::GameSim;
using bv_engine::game::MissionLoad;
using bv_engine::game::MissionNode;

// Creates the parent directories first, because an output stream does not make them. The stream is
// a temporary, so the file is closed before the function returns and can be read back at once.
void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Leaves the node without children and with id 0; the Arena constructor adds the children and
// numbers the nodes once the tree is complete.
MissionNode node(std::string cls, std::string name, std::vector<SceneObject::Pair> fields) {
  SceneObject o;
  o.class_name = std::move(cls);
  o.name = std::move(name);
  o.fields = std::move(fields);
  return MissionNode{std::move(o), {}, 0};
}

class Arena {
 public:
  Arena() {
    bv_assets::terrain::Terrain t;
    // 2 to the power 8 is 256, the side of the height and material arrays filled below.
    t.block_shift = 8;
    t.heights.resize(256 * 256);
    t.materials.assign(256 * 256, 0);
    for (std::size_t y = 0; y < 256; ++y) {
      for (std::size_t x = 0; x < 256; ++x) {
        // The product of sine and cosine lies within -1 to 1, so heights stay between 100 and 500
        // and fit the unsigned 16-bit cast, which drops the fraction.
        const double h = 300.0 + 200.0 * std::sin(static_cast<double>(x) * 0.11) * std::cos(static_cast<double>(y) * 0.07);
        t.heights[x + y * 256] = static_cast<std::uint16_t>(h);
      }
    }
    write(root_ / "terrains/arena.ter", *t.to_bytes());
    for (int i = 0; i < 8; ++i) {
      auto shape = bv_assets::testing::sample_shape(24, 4);
      // Needs a sample shape with at least two details. The new name goes into the shape's name
      // list as well as the detail.
      shape.details[1].name = "Collision-1";
      shape.names.push_back("Collision-1");
      write(root_ / ("shapes/props/prop" + std::to_string(i) + ".dts"), bv_assets::testing::write_shape(shape));
    }

    MissionNode root = node("SimGroup", "MissionGroup", {});
    root.children.push_back(node("Terrain", "", {{"terrain_file", "terrains/arena.ter"}, {"square_size", "8"}}));
    root.children.push_back(node("MissionArea", "", {{"area", "-1024 -1024 2048 2048"}, {"floor", "-50"}}));
    root.children.push_back(node("Info", "", {{"gravity", "1"}}));
    for (int i = 0; i < 100; ++i) {
      const std::string name = i % 10 == 0 ? "Landmark" + std::to_string(i) : "";
      // Props stand on a 10 by 10 grid, 150 apart, from -700 to 650 on both axes. Prop 37 uses
      // shape 5, sits at 350, -250 and is turned by 37 * 37 % 360 = 289.
      root.children.push_back(node("Prop", name,
                                   {{"shape", "shapes/props/Prop" + std::to_string(i % 8) + ".dts"},
                                    {"position", std::to_string((i % 10) * 150 - 700) + " " + std::to_string((i / 10) * 150 - 700) + " 10"},
                                    {"rotation", "0 0 1 " + std::to_string(i * 37 % 360)},
                                    {"scale", "1 1 1"}}));
    }
    for (int i = 0; i < 16; ++i) {
      root.children.push_back(node("SpawnPoint", "Spawn" + std::to_string(i),
                                   {{"position", std::to_string(i * 100 - 800) + " 300 20"}}));
    }
    for (int i = 0; i < 6; ++i) {
      root.children.push_back(node("PowerUp", "Pad" + std::to_string(i),
                                   {{"def", i % 2 ? "Heal" : "TestPowerup"}, {"position", std::to_string(i * 50) + " 0 5"}}));
    }
    root.children.push_back(node("Boost", "Boost1", {{"def", "TestBoost"}, {"position", "0 100 5"}}));
    root.children.push_back(node("Boost", "Jump1", {{"def", "TestJump"}, {"position", "0 -100 5"}}));
    // Numbering comes after the last child is added and before the tree is loaded. The root gets 1
    // and its 127 children 2 to 128; one pass is enough because no child has children.
    std::uint32_t id = 0;
    root.id = ++id;
    for (auto& c : root.children) c.id = ++id;
    load_ = MissionLoad::from_tree(root, 1);
  }

  const std::filesystem::path& root() const { return root_; }
  const MissionLoad& load() const { return load_; }
  const bv_game::fields::Defs& defs() const { return defs_; }

 private:
  // Must stay declared before root_, whose initialiser reads its path. It also has to live as long
  // as the arena, since each build reads the files again.
  bv_base::testing::TempDir tmp_{"game_build_bench"};
  std::filesystem::path root_ = tmp_.path();
  MissionLoad load_;
  bv_game::fields::Defs defs_ = bv_engine::testing::own_defs(std::filesystem::path(BV_SOURCE_DIR) / "assets");
};

void BM_BuildArena(benchmark::State& state) {
  const Arena arena;
  for (auto _ : state) {
    auto sim = GameSim::build(arena.root(), arena.root() / "missions", arena.load(), arena.defs(), 1);
    // Stops a failed or partial build from being reported as a fast one. The counts match the 100
    // props and 16 spawn points made by Arena, so change them together.
    if (!sim || sim->world.statics.size() != 100 || sim->world.spawn_points.size() != 16) {
      state.SkipWithError("the arena did not build as expected");
      // SkipWithError does not leave the loop by itself.
      break;
    }
    benchmark::DoNotOptimize(sim);
  }
  // Counts the props alone, not the terrain, spawn points or pads built in the same pass.
  state.SetItemsProcessed(state.iterations() * 100);  // mission objects placed
}
BENCHMARK(BM_BuildArena)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
