// Shape parsing at load time: a generated shape of realistic size (about 6000 vertices over
// 24 objects with two details each, 8 sequences of 30 key frames animating every node).
#include <benchmark/benchmark.h>

#include <cmath>

#include "bv_assets/dts.hpp"
#include "bv_assets/testing/dts_writer.hpp"

namespace {

using namespace bv_assets;

// Builds a flat-indexed mesh of side * side vertices with side - 1 strips of 2 * side indices
// each. A side of 14 gives 196 vertices and 13 strips of 28 indices; a side below 2 gives no
// strips at all.
dts::Mesh grid(std::uint32_t side, std::uint32_t material) {
  dts::Mesh m = dts::Mesh::empty(dts::MeshKind::Standard);
  m.frame_count = 1;
  m.material_frame_count = 1;
  m.bounds = {{0, 0, 0}, {float(side), float(side), 1}};
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      m.vertices.push_back({float(x), float(y), std::sin(float(x * y))});
      m.normals.push_back({0, 0, 1});
      m.encoded_normals.push_back(0);
      m.tex_coords.push_back({float(x) / float(side), float(y) / float(side)});
    }
  }
  // One strip per row pair.
  for (std::uint32_t y = 0; y + 1 < side; ++y) {
    // Read before the loop appends, so it marks where this row pair's indices begin.
    const auto start = static_cast<std::uint32_t>(m.indices.size());
    for (std::uint32_t x = 0; x < side; ++x) {
      // Alternates between row y and the row after it. With side 7 the first strip runs 0, 7, 1,
      // 8, 2, 9 and so on.
      m.indices.push_back(y * side + x);
      m.indices.push_back((y + 1) * side + x);
    }
    // The material is ORed into the same word as the flag bit, so it must stay below that bit.
    // Callers here pass 0 to 3.
    m.primitives.push_back(dts::Primitive::from_word(start, 2 * side, 0x40000000u | material));
  }
  return m;
}

std::vector<std::uint8_t> realistic_shape() {
  constexpr std::uint32_t kNodes = 24, kSequences = 8, kFrames = 30;
  dts::Shape s = testing::sample_shape(24, kNodes);
  s.meshes.clear();
  for (std::uint32_t i = 0; i < kNodes; ++i) {
    s.meshes.push_back(grid(14, i % 4));  // 196 vertices
    s.meshes.push_back(grid(7, i % 4));   // 49 vertices
  }
  // Sequences point into the two key arrays by offset, so all three are emptied together and the
  // first new sequence starts at 0.
  s.sequences.clear();
  s.node_rotations.clear();
  s.node_translations.clear();
  std::vector<std::uint32_t> all(kNodes);
  for (std::uint32_t i = 0; i < kNodes; ++i) all[i] = i;
  for (std::uint32_t q = 0; q < kSequences; ++q) {
    dts::Sequence seq;
    seq.name = "seq" + std::to_string(q);
    seq.keyframe_count = kFrames;
    // Both bases are taken before this sequence's keys are appended. Each sequence adds 24 * 30 =
    // 720 keys to each array, so seq3 starts at 2160.
    seq.base_rotation = static_cast<std::int32_t>(s.node_rotations.size());
    seq.base_translation = static_cast<std::int32_t>(s.node_translations.size());
    seq.rotated_nodes = all;
    seq.translated_nodes = all;
    for (std::uint32_t k = 0; k < kNodes * kFrames; ++k) {
      const float a = 0.01f * float(k);
      // Sine and cosine of one angle keep the quaternion at unit length for every k.
      s.node_rotations.push_back({0, 0, std::sin(a), std::cos(a)});
      s.node_translations.push_back({a, 0, 1});
    }
    s.sequences.push_back(seq);
    s.names.push_back(seq.name);
  }
  return testing::write_shape(s);
}

void BM_ShapeParse(benchmark::State& state) {
  const auto bytes = realistic_shape();
  for (auto _ : state) {
    auto shape = dts::Shape::parse(bytes);
    benchmark::DoNotOptimize(shape);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ShapeParse);

void BM_ShapeDetailGeometry(benchmark::State& state) {
  const auto shape = *dts::Shape::parse(realistic_shape());
  std::size_t vertices = 0;
  for (auto _ : state) {
    auto geometry = shape.detail_geometry(0);
    // Reset on each pass, so it ends as one call's count, which the item total then multiplies by
    // the iterations.
    vertices = 0;
    for (const auto& mesh : geometry) vertices += mesh.positions.size();
    benchmark::DoNotOptimize(geometry);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * vertices));  // vertices
}
BENCHMARK(BM_ShapeDetailGeometry);

void BM_ShapeKeyFramePose(benchmark::State& state) {
  const auto shape = *dts::Shape::parse(realistic_shape());
  std::uint32_t frame = 0;
  for (auto _ : state) {
    // The 30 repeats kFrames, which is local to realistic_shape; change both together, or the
    // frame leaves the sequence's range or misses its end.
    auto pose = shape.node_world_transforms_at("SEQ3", frame++ % 30);
    benchmark::DoNotOptimize(pose);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * shape.nodes.size()));  // node poses
}
BENCHMARK(BM_ShapeKeyFramePose);

}  // namespace

BENCHMARK_MAIN();
