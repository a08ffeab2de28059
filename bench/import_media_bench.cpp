// The importer's per-file conversions: a 512 x 512 JPEG terrain picture opened, recoloured and
// saved as PNG, and a 10 s 22,050 Hz WAV rendered through a filter graph to a levelled
// 44.1 kHz WAV. Each iteration converts one file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <vector>

#include <stb/stb_image_write.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_import/images.hpp"
#include "bv_import/sound.hpp"

namespace {

// Write callback for stb, which may deliver the JPEG in several pieces; each goes at the end of
// the vector passed as context, so the bytes stay in order.
void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// The JPEG is made once, outside the timing; the loop covers reading, recolouring and saving, and
// writes to the same output path each time.
void BM_TerrainPicture(benchmark::State& state) {
  bv_base::testing::TempDir dir("bench-import-picture");
  constexpr int kSide = 512;
  std::vector<std::uint8_t> rgb(kSide * kSide * 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      std::uint8_t* p = &rgb[(y * kSide + x) * 3];
      // The waves stay within 40 to 160 and 70 to 170, so the casts to a byte never wrap.
      p[0] = static_cast<std::uint8_t>(100 + 60 * std::sin(x * 0.05));
      p[1] = static_cast<std::uint8_t>(120 + 50 * std::cos(y * 0.07));
      p[2] = static_cast<std::uint8_t>((x ^ y) & 0x3f);
    }
  }
  std::vector<std::uint8_t> jpeg;
  stbi_write_jpg_to_func(append, &jpeg, kSide, kSide, 3, rgb.data(), 90);
  // The temporary stream closes at the end of this statement, so the whole file is written before
  // the loop opens it.
  std::ofstream(dir / "grass.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  for (auto _ : state) {
    auto picture = bv_import::images::open(dir / "grass.jpg");
    auto recoloured = bv_import::images::recolour(*picture, 210.0f, 0.3f, 1.1f, 0, 0);
    auto saved = bv_import::images::save_png(recoloured, dir / "out" / "grass.png");
    benchmark::DoNotOptimize(saved);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("files");
}
BENCHMARK(BM_TerrainPicture)->Unit(benchmark::kMillisecond);

void BM_Sound(benchmark::State& state) {
  constexpr std::uint32_t kRate = 22050;
  bv_import::sound::Signal tone{std::vector<float>(kRate * 10), kRate};
  for (std::size_t i = 0; i < tone.samples.size(); ++i) {
    // A tone of about 211 Hz (0.06 radians a sample at 22,050 Hz) that decays over its 220,500
    // samples from an amplitude of 0.4 to about 0.04.
    tone.samples[i] = 0.4f * static_cast<float>(std::sin(0.06 * static_cast<double>(i))) *
                      static_cast<float>(std::exp(-1e-5 * static_cast<double>(i)));
  }
  const std::vector<std::vector<std::uint8_t>> sources{bv_import::sound::wav(tone)};
  const bv_import::mapping::Level level{bv_import::mapping::Level::Kind::lufs, -13.0f};
  for (auto _ : state) {
    // The graph's [0:a] is the only entry of sources. Replaying 22,050 Hz samples at 27,342 Hz is
    // 1.24 times faster, which shortens 10 s to about 8.06 s, so the fade from 6 s to 8 s finishes
    // just before the end.
    auto out = bv_import::sound::render(
        sources, "[0:a]asetrate=27342,aresample=44100,bass=g=6:f=110,afade=t=out:st=6:d=2[out]",
        level);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("files");
}
BENCHMARK(BM_Sound)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
