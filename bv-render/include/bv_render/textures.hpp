// Process-wide texture layer services: the parallel map used for per-layer work, the cache of
// mip chains of 512 x 512 layers and the flat normal layer.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace bv_render::textures {

// One RGBA layer's bytes, shared between the textures that contain it.
using LayerBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

inline constexpr std::uint32_t kLayerSize = 512;
inline constexpr std::size_t kLayerBytes = std::size_t{kLayerSize} * kLayerSize * 4;

// f(item) for every item, results in input order, on min(items, processors) scoped threads that
// take items by a shared index; inline with one item or one processor.
template <typename T, typename F>
auto parallel_map(const std::vector<T>& items, F&& f) {
  using R = decltype(f(items.front()));
  std::vector<std::optional<R>> slots(items.size());
  const std::size_t workers =
      std::min<std::size_t>(items.size(), std::max(1u, std::thread::hardware_concurrency()));
  if (workers <= 1) {
    for (std::size_t i = 0; i < items.size(); ++i) slots[i].emplace(f(items[i]));
  } else {
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        for (std::size_t i = next++; i < items.size(); i = next++) slots[i].emplace(f(items[i]));
      });
    }
  }  // the threads join here
  std::vector<R> out;
  out.reserve(items.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

// Levels 1 to 9 of the mip chain of a 512 x 512 layer, made once per (layer buffer, sRGB flag)
// while the buffer lives. None when the buffer is not a 512 x 512 RGBA layer.
std::shared_ptr<const std::vector<std::uint8_t>> mips(const LayerBuffer& layer, bool srgb);

// A 512 x 512 layer of (128, 128, 255, 255) texels, made once.
LayerBuffer flat_normal();

// The normal map that belongs to a texture: the file "{stem}.normal.png" beside it (the texture
// "textures/rock.png" has "textures/rock.normal.png"), resampled to size x size with a triangle
// filter, RGBA. Made once per (path as given, size) and kept for the process, a missing or
// unreadable file included: none, also on later calls. Sizes of 0 or above 8192 give none.
LayerBuffer normal_layer(const std::filesystem::path& texture, std::uint32_t size);

}  // namespace bv_render::textures
