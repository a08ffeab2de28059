// Carrying uploads from one renderer to the next and loading a mission's shapes and sprite
// images before its first frame.
#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "bv_render/fx/library.hpp"
#include "bv_render/loadstats.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/textures.hpp"

namespace bv_render::render {

namespace {

namespace fs = std::filesystem;

using Loaded = std::optional<std::pair<shapes::ShapeSet, bv_assets::dts::Shape>>;

// The shape with every colour layer's mip chain, and with normal maps its normal layers and
// their chains, already in the process-wide caches, so the upload only copies.
Loaded load_with_mips(const fs::path& path, bool normal_maps) {
  // A failed load is passed on empty, and preload still hands it to the store, so results and
  // paths keep the same indices.
  auto loaded = shapes::ShapeSet::load_posable(path);
  if (!loaded) return loaded;
  const auto& set = loaded->first;
  for (const auto& layer : set.layers) (void)textures::mips(layer, true);
  if (normal_maps) {
    // Normal layers are looked up by the image's path, so a layer without one is skipped.
    for (const auto& image : set.layer_paths) {
      if (!image) continue;
      if (const auto normal = textures::normal_layer(*image, textures::kLayerSize)) (void)textures::mips(normal, false);
    }
  }
  return loaded;
}

// Whole mebibytes, rounded down: 1,572,864 bytes give 1.
std::uint64_t mebibytes(std::uint64_t bytes) { return bytes >> 20; }

}  // namespace

// One renderer takes over another's uploads only if all these values agree. Anisotropy goes in
// clamped, so settings of 16 and 32 give the same key.
Renderer::ReuseKey Renderer::reuse_key() const noexcept {
  return {colour_format,          settings.clamped_anisotropy(),    settings.mip_reduction,
          settings.sky_mip_reduction, settings.terrain_texture_detail, settings.extras.fixed()};
}

// Moves the old renderer into a local, so whatever is not handed over is destroyed on return, also
// when the keys differ and nothing is.
void Renderer::reuse_assets(Renderer& fresh, Renderer&& old) {
  const Renderer dropped = std::move(old);
  if (fresh.reuse_key() != dropped.reuse_key()) return;
  // try_emplace leaves a path that fresh already holds untouched, so fresh's own mesh wins.
  for (auto& [path, entry] : dropped.dynamic->meshes) fresh.dynamic->meshes.try_emplace(path, std::move(entry));
  if (fresh.sprites && dropped.sprites) fresh.sprites->reuse_textures(std::move(*dropped.sprites));
}

// Loads the shapes in parallel, then uploads them one by one; the sprite images follow. Needs
// dynamic, shape_pipelines and sprites in place; a null library just adds no effects.
void Renderer::preload(gpu::Device& device, std::span<const fs::path> shape_list, std::span<const fs::path> image_list,
                       const fx::FxLibrary* library) {
  std::vector<fs::path> shape_paths(shape_list.begin(), shape_list.end());
  std::vector<fs::path> images(image_list.begin(), image_list.end());
  if (library) {
    for (const auto& x : library->explosions) {
      if (const auto* shape = std::get_if<fx::ShapeResource>(&x.resource)) shape_paths.push_back(shape->path);
      if (const auto* image = std::get_if<fx::ImageResource>(&x.resource)) images.push_back(image->path);
    }
    for (const auto& p : library->particles) images.push_back(p.texture);
  }

  {
    auto span = loadstats::span([&] { return fmt::format("\tpreload: {} shapes", shape_paths.size()); });
    // unique drops only neighbouring duplicates, hence the sort: a, b, a becomes a, a, b and then
    // a, b.
    std::sort(shape_paths.begin(), shape_paths.end());
    shape_paths.erase(std::unique(shape_paths.begin(), shape_paths.end()), shape_paths.end());
    // Meshes already held, such as those taken over by reuse_assets, are not loaded again.
    std::erase_if(shape_paths, [&](const fs::path& p) { return dynamic->meshes.contains(p); });
    const bool normal_maps = settings.extras.normal_maps;
    auto loaded = textures::parallel_map(shape_paths, [&](const fs::path& p) { return load_with_mips(p, normal_maps); });
    const auto uploads = loadstats::span([] { return std::string("preload: shape uploads"); });
    for (std::size_t i = 0; i < shape_paths.size(); ++i) {
      dynamic->store(device, *shape_pipelines, shape_paths[i], std::move(loaded[i]));
    }
  }

  const auto span = loadstats::span([&] { return fmt::format("\tpreload: {} sprite textures", images.size()); });
  std::erase_if(images, [&](const fs::path& p) { return sprites->cached(p); });
  textures::prefetch(images);
  for (const auto& image : images) (void)sprites->group(device, image);
  loadstats::note([] {
    const auto bytes = textures::cache_bytes();
    return fmt::format("texture caches: layers {} MB, normal maps {} MB, mips {} MB", mebibytes(bytes.layers),
                       mebibytes(bytes.normal_maps), mebibytes(bytes.mips));
  });
}

}  // namespace bv_render::render
