/*
 * Converts raw pixels to images and keeps track of textures whose changes a renderer has yet to
 * apply. Loads and updates are queued in the registry's shared state, and take_delta hands over
 * the queue and starts a new one. A handle points to a shared Owner, whose destructor queues the
 * release of the texture. Owners refer to the state weakly, so handles stay usable after the
 * registry is gone, but then change nothing in it.
 */
#include "bv_gui/texture.hpp"

#include <map>
#include <set>

#include <fmt/format.h>

namespace bv_gui {

ColorImage ColorImage::filled(std::size_t width, std::size_t height, Color32 color) {
  return {width, height, std::vector<Color32>(width * height, color)};
}

tl::expected<ColorImage, std::string> ColorImage::from_rgba_unmultiplied(
    std::size_t width, std::size_t height, std::span<const std::uint8_t> rgba) {
  // Dividing instead of multiplying keeps a huge size from wrapping round to a small byte count.
  // Once this passes, width * height * 4 is at most rgba.size(), so the exact test below cannot
  // overflow. An image of 2 x 3 with 24 bytes gives 24 / 4 / 3 = 2, which is enough.
  if (height != 0 && width > rgba.size() / 4 / height) {
    return tl::unexpected(fmt::format("image of {} x {} needs {} x {} x 4 bytes, got {}", width,
                                      height, width, height, rgba.size()));
  }
  if (rgba.size() != width * height * 4) {
    return tl::unexpected(fmt::format("image of {} x {} needs {} bytes, got {}", width, height,
                                      width * height * 4, rgba.size()));
  }
  ColorImage out{width, height, {}};
  out.pixels.reserve(width * height);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out.pixels.push_back(
        Color32::from_rgba_unmultiplied(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]));
  }
  return out;
}

tl::expected<ColorImage, std::string> ColorImage::from_gray(std::size_t width, std::size_t height,
                                                            std::span<const std::uint8_t> gray) {
  // The division is tested first here too, so the product is only formed when it cannot overflow.
  // With a height of 0 the data must be empty.
  if ((height != 0 && width > gray.size() / height) || gray.size() != width * height) {
    return tl::unexpected(fmt::format("grey image of {} x {} needs that many bytes, got {}",
                                      width, height, gray.size()));
  }
  ColorImage out{width, height, {}};
  out.pixels.reserve(gray.size());
  for (std::uint8_t g : gray) out.pixels.push_back(Color32::from_rgb(g, g, g));
  return out;
}

struct TextureRegistry::State {
  std::uint64_t next_index = 1;  // 0 is the white texture
  std::map<std::uint64_t, TextureMeta> live;
  std::set<std::uint64_t> delivered;  // textures a pass output has handed to the renderer
  TexturesDelta pending;

  void free(std::uint64_t index) {
    // An index that is no longer live is ignored, so a texture is not released twice.
    if (live.erase(index) == 0) return;
    const TextureId id{TextureId::Kind::managed, index};
    // Queued uploads for the texture must go as well, or the renderer would receive pixels for a
    // texture that no handle owns.
    std::erase_if(pending.set, [&](const auto& s) { return s.first == id; });
    // A texture made and dropped within one pass never reaches the renderer.
    if (delivered.erase(index) != 0) pending.free.push_back(id);
  }
};

// Frees its texture when the last handle goes. It holds the registry weakly: a handle may
// outlive its context, and then freeing does nothing.
struct TextureHandle::Owner {
  std::weak_ptr<TextureRegistry::State> registry;
  std::uint64_t index = 0;
  TextureMeta meta;
  Owner(std::weak_ptr<TextureRegistry::State> r, std::uint64_t i, TextureMeta m)
      : registry(std::move(r)), index(i), meta(std::move(m)) {}
  ~Owner() {
    if (auto state = registry.lock()) state->free(index);
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
};

TextureRegistry::TextureRegistry() : state_(std::make_shared<State>()) {}
TextureRegistry::~TextureRegistry() = default;

TextureHandle TextureRegistry::load(std::string name, ColorImage image, TextureOptions options) {
  // Indices only count up and are not reused, so an old id cannot come to mean a newer texture.
  const std::uint64_t index = state_->next_index++;
  TextureMeta meta{std::move(name), image.width, image.height, options};
  state_->live.emplace(index, meta);
  const TextureId id{TextureId::Kind::managed, index};
  state_->pending.set.emplace_back(id, ImageDelta{std::move(image), options, std::nullopt});
  // The metadata is kept twice: in the registry for lookups by id, and in the Owner so that
  // handles can answer without the registry. TextureHandle::set has to update both.
  return TextureHandle(std::make_shared<TextureHandle::Owner>(state_, index, std::move(meta)));
}

// Gives nothing for ids of another kind and for textures already freed.
std::optional<TextureMeta> TextureRegistry::meta(TextureId id) const {
  if (id.kind != TextureId::Kind::managed) return std::nullopt;
  auto it = state_->live.find(id.index);
  if (it == state_->live.end()) return std::nullopt;
  return it->second;
}

std::size_t TextureRegistry::count() const { return state_->live.size(); }

TexturesDelta TextureRegistry::take_delta() {
  // Textures are marked as delivered before the queue is given away. From then on, dropping the
  // last handle must tell the renderer to free them.
  for (const auto& [id, d] : state_->pending.set) state_->delivered.insert(id.index);
  // The exchange leaves an empty queue, so each change is handed out once.
  return std::exchange(state_->pending, {});
}

TextureId TextureHandle::id() const noexcept {
  return {TextureId::Kind::managed, owner_->index};
}

std::array<std::size_t, 2> TextureHandle::size() const {
  return {owner_->meta.width, owner_->meta.height};
}

const std::string& TextureHandle::name() const { return owner_->meta.name; }

void TextureHandle::set(ColorImage image, TextureOptions options) {
  // The handle's own record changes before the registry is looked for, so size() reports the new
  // image even if the registry no longer exists.
  owner_->meta.width = image.width;
  owner_->meta.height = image.height;
  owner_->meta.options = options;
  auto state = owner_->registry.lock();
  if (!state) return;
  state->live[owner_->index] = owner_->meta;
  state->pending.set.emplace_back(id(), ImageDelta{std::move(image), options, std::nullopt});
}

tl::expected<void, std::string> TextureHandle::set_partial(std::array<std::size_t, 2> pos,
                                                           ColorImage image) {
  const auto& m = owner_->meta;
  // Each position is compared first, so the unsigned subtraction after it cannot wrap. In a
  // texture 64 wide, an image 8 wide at 60 fails because only 4 columns remain.
  if (pos[0] > m.width || image.width > m.width - pos[0] || pos[1] > m.height ||
      image.height > m.height - pos[1]) {
    return tl::unexpected(fmt::format("region {} x {} at ({}, {}) does not fit texture \"{}\" of {} x {}",
                                      image.width, image.height, pos[0], pos[1], m.name, m.width,
                                      m.height));
  }
  auto state = owner_->registry.lock();
  // Without a registry there is nothing to update, and this counts as success. The region was
  // still checked above.
  if (!state) return {};
  // Updates are appended in call order. The position marks this one as a region, where full images
  // carry nullopt.
  state->pending.set.emplace_back(id(), ImageDelta{std::move(image), m.options, pos});
  return {};
}

}  // namespace bv_gui
