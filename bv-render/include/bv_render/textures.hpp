// Texture layers for scene building and the renderer's uploads: image files decoded into fixed
// 512 x 512 RGBA8 layers, their normal maps and their mip levels, each kept in a process-wide
// cache so that a texture is read and decoded once per process however many scenes, shape sets
// and worker threads ask for it; the lookup of a material's image file; and the parallel map
// that runs per-item work (decoding, mips, shape loading) on a pool of worker threads.
//
// Every function may be called from any thread. Each cache has its own lock, held only to find
// or insert an entry (and for the walk of `trim` and `cache_bytes`); values are computed outside
// it, once per key, with concurrent callers of one key waiting for the first. Values are shared
// buffers: caches and consumers hold references, never copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include <tl/expected.hpp>

namespace bv_render::textures {

// One RGBA layer's bytes, shared between the caches, scenes and textures that use it.
using LayerBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

inline constexpr std::uint32_t kLayerSize = 512;
inline constexpr std::size_t kLayerBytes = std::size_t{kLayerSize} * kLayerSize * 4;

// ---- Layers ----------------------------------------------------------------------------------

// The image file decoded, stretched to exactly 512 x 512 (Lanczos, window 3; the aspect ratio is
// not kept) and made RGBA8 (opaque where the image has no alpha). Or the error text: the
// operating system's for a file that cannot be opened (only regular files are), the decoder's
// for one that does not decode; images above 16384 pixels a side or 64 Mi pixels fail from their
// header, before any pixel is decoded. Cached per path as given (compared component by
// component; letter case and ".." count): a failure too, until the next `trim`.
[[nodiscard]] tl::expected<LayerBuffer, std::string> layer(const std::filesystem::path& image);

// `layer` for every path, on the worker threads of `parallel_map`, each distinct path once; the
// results stay in the cache for the callers that ask next.
void prefetch(const std::vector<std::filesystem::path>& images);

// The normal map that belongs to a texture: the file "{stem}.normal.png" beside it (the texture
// "textures/rock.png" has "textures/rock.normal.png"; the name is not searched in other letter
// cases), resampled to size x size with a triangle filter, RGBA8. Cached per (path as given,
// size), a missing or unreadable file included: none, also on later calls until `trim`. Sizes
// of 0 or above 8192 give none.
LayerBuffer normal_layer(const std::filesystem::path& texture, std::uint32_t size);

// Levels 1 to 9 of the mip chain of a 512 x 512 layer (256 x 256 down to 1 x 1, 349,524 bytes),
// averaged in gamma space when `srgb` is set. Cached per (layer buffer, flag); the entry holds
// the layer until `trim`. None when the buffer is not a 512 x 512 RGBA layer.
LayerBuffer mips(const LayerBuffer& layer, bool srgb);

// A 512 x 512 layer of opaque white: the layer of materials whose texture is missing.
LayerBuffer white();

// A 512 x 512 layer of (128, 128, 255, 255) texels: a normal straight out of the surface.
LayerBuffer flat_normal();

// Empties the normal-map and mip caches, then drops the layers that failed or that nothing
// outside the cache holds any more. Layers still in use, and values still being computed, stay.
// Called after a scene change, so that what only the previous scene used is freed.
void trim();

// Bytes held by the caches' computed values: layers (failures count nothing), normal maps (none
// counts nothing), mips (the layers their entries hold are not counted).
struct CacheBytes {
  std::uint64_t layers = 0;
  std::uint64_t normal_maps = 0;
  std::uint64_t mips = 0;
  friend bool operator==(const CacheBytes&, const CacheBytes&) = default;
};
CacheBytes cache_bytes();

// ---- Image files -----------------------------------------------------------------------------

// The image file that a material's texture name stands for in `dir`: a name ending in ".png",
// ".jpg", ".bmp" or ".gif" (any letter case) loses that extension, then the first of the name
// with ".png", ".jpg", ".bmp", ".gif" appended is looked up case-insensitively (bv_assets::
// find_texture), so "rock.png" is satisfied by "ROCK.jpg" when no PNG exists and "rock.tga" is
// looked for as "rock.tga.png" and so on. The name stays inside `dir`: one with a ".." component,
// a NUL or an absolute form gives none, as does a name with no file.
std::optional<std::filesystem::path> image_file(const std::filesystem::path& dir, std::string_view name);

// bv_assets::find_texture under this module's name: the image file for a texture path.
std::optional<std::filesystem::path> find(const std::filesystem::path& path);

// ---- Parallel map ----------------------------------------------------------------------------

// What the parallel map asks of the platform. The default answers with the processors the
// process may run on (its affinity mask) and real threads; tests pass their own.
//
// A platform keeps the helper threads it has started for the parallel map: they are started
// through `start` when a call first needs them, serve every later call (calls from several
// threads, and calls made inside an item, share them), and are stopped and joined when the
// platform goes, the default one's at the program's exit.
class WorkerPlatform {
 public:
  WorkerPlatform();
  virtual ~WorkerPlatform();
  WorkerPlatform(const WorkerPlatform&) = delete;
  WorkerPlatform& operator=(const WorkerPlatform&) = delete;
  // Processors available to the process; 0 when the platform cannot tell.
  virtual unsigned available_parallelism() const;
  // A started thread running `work`, or none when no thread can be made.
  virtual std::optional<std::jthread> start(std::function<void()> work) const;

  class Pool;
  Pool& pool() const noexcept { return *pool_; }

 private:
  std::unique_ptr<Pool> pool_;
};

// The platform's own answers.
const WorkerPlatform& platform_workers();

// Workers for `items` items: at most one per processor (4 when the count is unknown), at most
// one per item.
std::size_t worker_count(std::size_t items, unsigned available_parallelism) noexcept;

namespace detail {
// Calls item(i) for every i below n: on the calling thread for one worker, else on the calling
// thread and up to one fewer of the platform's helper threads, all taking indices from one
// shared counter. A helper that cannot be started, or that is busy with another call, leaves
// its share to the others: the calling thread alone finishes the work when no helper joins, so
// a call never waits for a free helper. When item(i) throws, no further indices are handed out,
// every helper leaves the call, then the first exception is rethrown on the calling thread.
void run_indexed(std::size_t n, const std::function<void(std::size_t)>& item, const WorkerPlatform& platform);
}  // namespace detail

// f(item) for every item, the results in the items' order. `f` must be safe to call from
// several threads at once. Blocks until every item is done and no helper is still in the call.
// An exception thrown by `f` reaches the caller after all workers have stopped.
template <typename T, typename F>
auto parallel_map(const std::vector<T>& items, F&& f, const WorkerPlatform& platform = platform_workers()) {
  using R = std::decay_t<std::invoke_result_t<F&, const T&>>;
  std::vector<std::optional<R>> slots(items.size());
  // Each slot is written by one thread only; the join publishes it to this one.
  detail::run_indexed(items.size(), [&](std::size_t i) { slots[i].emplace(f(items[i])); }, platform);
  std::vector<R> out;
  out.reserve(items.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  return out;
}

}  // namespace bv_render::textures
