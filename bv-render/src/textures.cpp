#include "bv_render/textures.hpp"

#include <map>
#include <mutex>
#include <span>
#include <utility>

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

}  // namespace bv_render::textures
