#include "bv_render/textures.hpp"

#include <map>
#include <mutex>
#include <span>
#include <utility>

#include "bv_assets/image/codec.hpp"
#include "bv_assets/image/resample.hpp"
#include "bv_base/utf8.hpp"
#include "bv_render/render/upload.hpp"

namespace bv_render::textures {

namespace {

// One cached chain. The weak reference tells a live buffer from a new one that was given the
// address of a freed buffer.
struct MipEntry {
  std::weak_ptr<const std::vector<std::uint8_t>> layer;
  std::once_flag once;
  std::shared_ptr<const std::vector<std::uint8_t>> mips;
};

struct MipCache {
  std::mutex mutex;
  std::map<std::pair<const void*, bool>, std::shared_ptr<MipEntry>> entries;
};

MipCache& mip_cache() {
  static MipCache cache;
  return cache;
}

struct NormalEntry {
  std::once_flag once;
  LayerBuffer layer;  // none: the texture has no readable normal map
};

struct NormalCache {
  std::mutex mutex;
  // Paths compare component by component, so doubled separators are one key.
  std::map<std::pair<std::filesystem::path, std::uint32_t>, std::shared_ptr<NormalEntry>> entries;
};

NormalCache& normal_cache() {
  static NormalCache cache;
  return cache;
}

constexpr std::uint32_t kMaxNormalSize = 8192;

LayerBuffer read_normal_map(const std::filesystem::path& texture, std::uint32_t size) {
  const std::string stem = bv_base::utf8::lossy(texture.stem().string());
  if (stem.empty()) return nullptr;
  auto picture = bv_assets::image::load(texture.parent_path() / (stem + ".normal.png"));
  if (!picture || picture->width == 0 || picture->height == 0) return nullptr;
  const auto rgba = bv_assets::image::to_rgba8(
      bv_assets::image::resize(*picture, size, size, bv_assets::image::Filter::Triangle));
  if (rgba.pixels.size() != std::size_t{size} * size * 4) return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(rgba.pixels));
}

}  // namespace

std::shared_ptr<const std::vector<std::uint8_t>> mips(const LayerBuffer& layer, bool srgb) {
  if (!layer || layer->size() != kLayerBytes) return nullptr;
  std::shared_ptr<MipEntry> entry;
  {
    MipCache& cache = mip_cache();
    std::lock_guard lock(cache.mutex);
    std::erase_if(cache.entries, [](const auto& e) { return e.second->layer.expired(); });
    auto& slot = cache.entries[{layer.get(), srgb}];
    if (!slot) {
      slot = std::make_shared<MipEntry>();
      slot->layer = layer;
    }
    entry = slot;
  }
  // Computed outside the cache lock so that different layers are made in parallel.
  std::call_once(entry->once, [&] {
    auto chain = render::upload::mip_chain(*layer, kLayerSize, srgb);
    chain.erase(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(kLayerBytes));
    entry->mips = std::make_shared<const std::vector<std::uint8_t>>(std::move(chain));
  });
  return entry->mips;
}

LayerBuffer flat_normal() {
  static const LayerBuffer flat = [] {
    std::vector<std::uint8_t> texels(kLayerBytes);
    for (std::size_t i = 0; i < texels.size(); i += 4) {
      texels[i] = 128;
      texels[i + 1] = 128;
      texels[i + 2] = 255;
      texels[i + 3] = 255;
    }
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(texels));
  }();
  return flat;
}

LayerBuffer normal_layer(const std::filesystem::path& texture, std::uint32_t size) {
  if (size == 0 || size > kMaxNormalSize) return nullptr;
  std::shared_ptr<NormalEntry> entry;
  {
    NormalCache& cache = normal_cache();
    std::lock_guard lock(cache.mutex);
    auto& slot = cache.entries[{texture, size}];
    if (!slot) slot = std::make_shared<NormalEntry>();
    entry = slot;
  }
  // Read outside the cache lock: other paths load in parallel, callers of this one wait.
  std::call_once(entry->once, [&] { entry->layer = read_normal_map(texture, size); });
  return entry->layer;
}

}  // namespace bv_render::textures
