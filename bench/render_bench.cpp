// Texture upload with its CPU mip chain, and read-back of a window-sized target, each beside a
// plain memcpy of the same bytes. Runs on the headless device (Mesa's software rasteriser when
// there is no GPU), so the GPU numbers are those of the machine's driver.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bv_render/gpu.hpp"
#include "bv_render/render/upload.hpp"
#include "bv_render/testing/headless.hpp"

namespace {

using bv_render::gpu::TextureFormat;

constexpr std::uint32_t kTextureSize = 1024;
constexpr std::uint32_t kTargetWidth = 1024;
constexpr std::uint32_t kTargetHeight = 768;

// Fills the buffer from a 32-bit xorshift generator, one step and its low byte per output byte.
// The fixed seed gives the same bytes on each call; it must not be zero, because xorshift never
// leaves zero.
std::vector<std::uint8_t> noise(std::size_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  std::uint32_t x = 0x9E3779B9u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

// Returns null after marking the benchmark skipped, so callers must return at once. The device is
// made on the first call and kept in a static: later calls share it, and a failed creation is
// remembered as well.
bv_render::gpu::Gpu* device_or_skip(benchmark::State& state) {
  static auto gpu = bv_render::testing::headless_gpu();
  if (!gpu) {
    state.SkipWithError(gpu.error().c_str());
    return nullptr;
  }
  return &*gpu;
}

void BM_MipChain1024(benchmark::State& state) {
  const auto layer = noise(std::size_t{kTextureSize} * kTextureSize * 4);
  for (auto _ : state) {
    auto chain = bv_render::render::upload::mip_chain(layer, kTextureSize, true);
    benchmark::DoNotOptimize(chain.data());
  }
  // Counts the 4,194,304 bytes of the input layer, not the size of the chain made from it.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layer.size()));
}
BENCHMARK(BM_MipChain1024)->Unit(benchmark::kMillisecond);

void BM_UploadAndMip1024(benchmark::State& state) {
  auto* gpu = device_or_skip(state);
  if (!gpu) return;
  const auto layer = noise(std::size_t{kTextureSize} * kTextureSize * 4);
  for (auto _ : state) {
    auto tex = bv_render::render::upload::texture(*gpu->device, kTextureSize, 1,
                                                  TextureFormat::rgba8_unorm_srgb, layer);
    if (!tex) {
      state.SkipWithError(tex.error().c_str());
      return;
    }
    // Keeps the GPU's work inside the pass that submitted it. Without the wait the loop could time
    // submission alone, and tex would be destroyed at the end of the pass with its upload perhaps
    // still running.
    gpu->device->wait_idle();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layer.size()));
}
BENCHMARK(BM_UploadAndMip1024)->Unit(benchmark::kMillisecond);

void BM_MemcpyTexture1024(benchmark::State& state) {
  const auto layer = noise(std::size_t{kTextureSize} * kTextureSize * 4);
  // Allocated and zeroed before the loop, so its pages are already touched and the passes time the
  // copy alone. The size matches the layer in BM_UploadAndMip1024, which makes the two rates
  // comparable.
  std::vector<std::uint8_t> copy(layer.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), layer.data(), layer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layer.size()));
}
BENCHMARK(BM_MemcpyTexture1024)->Unit(benchmark::kMillisecond);

void BM_ReadBack1024x768(benchmark::State& state) {
  auto* gpu = device_or_skip(state);
  if (!gpu) return;
  auto target = bv_render::gpu::render_target(*gpu->device, "screenshot", kTargetWidth,
                                              kTargetHeight, TextureFormat::bgra8_unorm_srgb);
  if (!target) {
    state.SkipWithError(target.error().c_str());
    return;
  }
  { auto pass = gpu->device->begin_render_pass(*target, bv_render::gpu::ClearColor{0.2f, 0.4f, 0.6f, 1.0f}); }
  for (auto _ : state) {
    auto bytes = bv_render::gpu::read_rgba(*gpu->device, *target, kTargetWidth, kTargetHeight);
    if (!bytes) {
      state.SkipWithError(bytes.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
  // The 64-bit iteration count comes first so that the whole product is 64-bit; at 3,145,728 bytes
  // a pass, 32 bits would overflow from the 1366th pass.
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * kTargetWidth * kTargetHeight * 4));
}
BENCHMARK(BM_ReadBack1024x768)->Unit(benchmark::kMillisecond);

void BM_MemcpyTarget1024x768(benchmark::State& state) {
  // Four bytes a pixel, the same count BM_ReadBack1024x768 reports per pass; change both together
  // or the rates stop being comparable.
  const auto pixels = noise(std::size_t{kTargetWidth} * kTargetHeight * 4);
  std::vector<std::uint8_t> copy(pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), pixels.data(), pixels.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_MemcpyTarget1024x768)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
