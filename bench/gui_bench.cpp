// Tessellation of a menu-like frame, done once per displayed frame: cut-corner plates with
// outlines and rivets, rounded insets, lines and a few hundred glyph quads.
#include <benchmark/benchmark.h>

#include <vector>

#include "bv_gui/context.hpp"
#include "bv_gui/tessellate.hpp"

namespace {

using namespace bv_gui;

// Runs one context frame and returns its shapes before tessellation, so both benchmarks can build
// their input once, ahead of the timed loop.
std::vector<ClippedShape> menu_frame() {
  Context ctx;
  RawInput in;
  in.pixels_per_point = 1.5f;
  const FullOutput out = ctx.run(in, [](Context& c) {
    Painter p = c.layer_painter(LayerId::background());
    const Color32 face{60, 64, 58, 255}, rim{16, 18, 16, 255}, rivet{45, 50, 43, 255};
    for (int i = 0; i < 40; ++i) {
      // Eight plates to a row, 150 apart across and 60 down, leaving gaps of 10 and 16. The last,
      // i = 39, is column 7 of row 4: x0 = 1070, y0 = 300.
      const float x0 = 20.0f + 30.0f * static_cast<float>(i % 8) * 5.0f, y0 = 60.0f + 60.0f * static_cast<float>(i / 8);
      const float x1 = x0 + 140.0f, y1 = y0 + 44.0f, k = 7.0f;
      p.convex_polygon({{x0 + k, y0}, {x1 - k, y0}, {x1, y0 + k}, {x1, y1 - k}, {x1 - k, y1},
                        {x0 + k, y1}, {x0, y1 - k}, {x0, y0 + k}},
                       face, {1.0f, rim});
      // Retraces the top edge and its two cut corners in a lighter colour, over the dark outline
      // just drawn.
      p.line({{x0, y0 + k}, {x0 + k, y0}, {x1 - k, y0}, {x1, y0 + k}}, {1.0f, Color32{88, 91, 86, 255}});
      for (float cx : {x0 + 10.0f, x1 - 10.0f}) {
        // Painted back to front: a shadow shifted down and right, the rivet, then a faint
        // highlight shifted up and left.
        p.circle_filled({cx + 0.4f, y0 + 22.8f}, 3.5f, Color32::from_black_alpha(170));
        p.circle_filled({cx, y0 + 22.0f}, 2.8f, rivet);
        p.circle_filled({cx - 0.7f, y0 + 21.2f}, 1.7f, Color32{133, 133, 133, 60});
      }
      p.rect({{x0 + 20, y0 + 8}, {x1 - 20, y1 - 8}}, 2.0f, Color32{30, 32, 28, 255}, {1.0f, rim});
    }
    TextShape text{TextureId{TextureId::Kind::managed, 1}, {}};
    // Four rows of 100 glyphs, starting at y = 400, below the last plates, which end at 344. They
    // all go into one text shape, so they add a single shape however many there are.
    for (int i = 0; i < 400; ++i) {
      const float x = 30.0f + 9.0f * static_cast<float>(i % 100), y = 400.0f + 20.0f * static_cast<float>(i / 100);
      text.glyphs.push_back({{{x, y}, {x + 8, y + 14}}, {{0, 0}, {0.01f, 0.02f}}, Color32{227, 214, 176, 255}});
    }
    p.text(std::move(text));
  });
  return out.shapes;
}

void BM_TessellateMenuFrame(benchmark::State& state) {
  const std::vector<ClippedShape> shapes = menu_frame();
  std::size_t vertices = 0;
  for (auto _ : state) {
    auto prims = tessellate(shapes, 1.5f);
    // Reset on each pass, so the counter reports one frame's vertices and not the sum over the
    // iterations.
    vertices = 0;
    for (const auto& p : prims) vertices += p.mesh.vertices.size();
    benchmark::DoNotOptimize(prims);
  }
  state.counters["shapes"] = static_cast<double>(shapes.size());
  state.counters["vertices"] = static_cast<double>(vertices);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shapes.size()));  // shapes
}
BENCHMARK(BM_TessellateMenuFrame);

// What the renderer does each frame: the previous frame's buffers refilled.
void BM_TessellateMenuFrameReusingBuffers(benchmark::State& state) {
  const std::vector<ClippedShape> shapes = menu_frame();
  // Declared outside the loop so that each pass hands the previous pass's primitives back to
  // tessellate_into; only the first starts with an empty vector.
  std::vector<ClippedPrimitive> prims;
  for (auto _ : state) {
    tessellate_into(shapes, 1.5f, prims);
    benchmark::DoNotOptimize(prims);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * shapes.size()));  // shapes
}
BENCHMARK(BM_TessellateMenuFrameReusingBuffers);

}  // namespace

BENCHMARK_MAIN();
