#include "bv_render/textures.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "bv_assets/image/codec.hpp"
#include "bv_assets/image/resample.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_render/render/upload.hpp"
#include "bv_render/sync.hpp"

namespace bv_render::textures {

namespace {

namespace fs = std::filesystem;
using bv_assets::image::Filter;
using LayerResult = tl::expected<LayerBuffer, std::string>;

// One cache: a map from key to a shared once-cell, behind its own lock. Paths in keys compare
// component by component, so "a//b" and "a/b" are one key.
template <typename Key, typename Entry>
struct Cache {
  std::mutex mutex;
  std::map<Key, std::shared_ptr<Entry>> entries;

  // The key's entry, inserted empty (made by `make_entry`) when missing; the lock is held for
  // this only.
  template <typename MakeEntry>
  std::shared_ptr<Entry> find_or_insert(const Key& key, MakeEntry&& make_entry) {
    std::lock_guard lock(mutex);
    auto& slot = entries[key];
    if (!slot) slot = make_entry();
    return slot;
  }
};

struct LayerEntry {
  sync::OnceCell<LayerResult> cell;
};

struct NormalEntry {
  sync::OnceCell<LayerBuffer> cell;  // null: the texture has no readable normal map
};

struct MipEntry {
  LayerBuffer layer;  // keeps the buffer, and with it the address in the key, unique
  sync::OnceCell<LayerBuffer> cell;
};

using LayerCache = Cache<fs::path, LayerEntry>;
using NormalCache = Cache<std::pair<fs::path, std::uint32_t>, NormalEntry>;
using MipCache = Cache<std::pair<const void*, bool>, MipEntry>;

LayerCache& layer_cache() {
  static LayerCache cache;
  return cache;
}

NormalCache& normal_cache() {
  static NormalCache cache;
  return cache;
}

MipCache& mip_cache() {
  static MipCache cache;
  return cache;
}

constexpr std::uint32_t kMaxNormalSize = 8192;

LayerBuffer share(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

LayerBuffer filled_layer(std::array<std::uint8_t, 4> texel) {
  std::vector<std::uint8_t> texels(kLayerBytes);
  for (std::size_t i = 0; i < texels.size(); i += 4) std::copy(texel.begin(), texel.end(), texels.begin() + i);
  return share(std::move(texels));
}

// The one decode step behind the layer cache. The codec reads the header first and refuses
// pictures above its size limits before decoding a pixel.
LayerResult decode(const fs::path& image) {
  auto picture = bv_assets::image::load(image);
  if (!picture) return tl::unexpected(std::move(picture.error()));
  auto rgba = bv_assets::image::to_rgba8(bv_assets::image::resize(*picture, kLayerSize, kLayerSize, Filter::Lanczos3));
  if (rgba.pixels.size() != kLayerBytes) return tl::unexpected(image.string() + ": empty picture");
  return share(std::move(rgba.pixels));
}

LayerBuffer read_normal_map(const fs::path& texture, std::uint32_t size) {
  const std::string stem = bv_base::utf8::lossy(texture.stem().string());
  if (stem.empty()) return nullptr;
  auto picture = bv_assets::image::load(texture.parent_path() / (stem + ".normal.png"));
  if (!picture || picture->width == 0 || picture->height == 0) return nullptr;
  auto rgba = bv_assets::image::to_rgba8(bv_assets::image::resize(*picture, size, size, Filter::Triangle));
  if (rgba.pixels.size() != std::size_t{size} * size * 4) return nullptr;
  return share(std::move(rgba.pixels));
}

std::uint64_t bytes_of(const LayerBuffer& buffer) { return buffer ? buffer->size() : 0; }

}  // namespace

LayerResult layer(const fs::path& image) {
  const auto entry = layer_cache().find_or_insert(image, [] { return std::make_shared<LayerEntry>(); });
  return entry->cell.get_or_init([&] { return decode(image); });
}

void prefetch(const std::vector<fs::path>& images) {
  std::vector<fs::path> distinct;
  std::set<fs::path> seen;
  {
    // Paths already decoded need no worker: a scene that follows one with the same textures
    // starts no thread at all.
    auto& cache = layer_cache();
    std::lock_guard lock(cache.mutex);
    for (const auto& image : images) {
      if (!seen.insert(image).second) continue;
      const auto known = cache.entries.find(image);
      if (known == cache.entries.end() || !known->second->cell.get()) distinct.push_back(image);
    }
  }
  parallel_map(distinct, [](const fs::path& image) {
    (void)layer(image);
    return true;
  });
}

LayerBuffer normal_layer(const fs::path& texture, std::uint32_t size) {
  if (size == 0 || size > kMaxNormalSize) return nullptr;
  const auto entry =
      normal_cache().find_or_insert({texture, size}, [] { return std::make_shared<NormalEntry>(); });
  return entry->cell.get_or_init([&] { return read_normal_map(texture, size); });
}

LayerBuffer mips(const LayerBuffer& layer, bool srgb) {
  if (!layer || layer->size() != kLayerBytes) return nullptr;
  const auto entry = mip_cache().find_or_insert({layer.get(), srgb}, [&] {
    auto made = std::make_shared<MipEntry>();
    made->layer = layer;
    return made;
  });
  return entry->cell.get_or_init([&] {
    auto chain = render::upload::mip_chain(*layer, kLayerSize, srgb);
    chain.erase(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(kLayerBytes));
    return share(std::move(chain));
  });
}

LayerBuffer white() {
  static const LayerBuffer white = filled_layer({255, 255, 255, 255});
  return white;
}

LayerBuffer flat_normal() {
  static const LayerBuffer flat = filled_layer({128, 128, 255, 255});
  return flat;
}

void trim() {
  {
    auto& cache = normal_cache();
    std::lock_guard lock(cache.mutex);
    cache.entries.clear();
  }
  {
    // Before the layers: these entries hold layers that would otherwise look in use.
    auto& cache = mip_cache();
    std::lock_guard lock(cache.mutex);
    cache.entries.clear();
  }
  auto& cache = layer_cache();
  std::lock_guard lock(cache.mutex);
  std::erase_if(cache.entries, [](const auto& entry) {
    const LayerResult* value = entry.second->cell.get();
    return value && (!*value || value->value().use_count() <= 1);
  });
}

CacheBytes cache_bytes() {
  CacheBytes out;
  {
    auto& cache = layer_cache();
    std::lock_guard lock(cache.mutex);
    for (const auto& [key, entry] : cache.entries) {
      const LayerResult* value = entry->cell.get();
      if (value && *value) out.layers += bytes_of(value->value());
    }
  }
  {
    auto& cache = normal_cache();
    std::lock_guard lock(cache.mutex);
    for (const auto& [key, entry] : cache.entries) {
      if (const LayerBuffer* value = entry->cell.get()) out.normal_maps += bytes_of(*value);
    }
  }
  auto& cache = mip_cache();
  std::lock_guard lock(cache.mutex);
  for (const auto& [key, entry] : cache.entries) {
    if (const LayerBuffer* value = entry->cell.get()) out.mips += bytes_of(*value);
  }
  return out;
}

std::optional<fs::path> image_file(const fs::path& dir, std::string_view name) {
  static constexpr std::array<std::string_view, 4> kImageExtensions{"png", "jpg", "bmp", "gif"};
  std::string_view stem = name;
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
    const std::string extension = bv_base::text::ascii_lower(name.substr(dot + 1));
    if (std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) != kImageExtensions.end()) {
      stem = name.substr(0, dot);
    }
  }
  // Names come from shape and list files: they are joined to the folder only as a game path.
  const auto joined = bv_assets::resolve_contained(dir, dir, stem);
  if (!joined) return std::nullopt;
  return bv_assets::find_texture(*joined);
}

std::optional<fs::path> find(const fs::path& path) { return bv_assets::find_texture(path); }

}  // namespace bv_render::textures
