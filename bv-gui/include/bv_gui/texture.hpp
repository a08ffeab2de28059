// The texture registry of a GUI context: images registered under a name get a texture id and a
// handle; the renderer learns of new, changed and freed textures from the pass output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_gui/color.hpp"

namespace bv_gui {

// Managed textures belong to a context's registry; user textures are GPU textures that a
// renderer registered itself (a render target shown in the GUI). Managed id 0 is the 1 x 1
// white texture that every renderer holds: untextured shapes use it.
struct TextureId {
  enum class Kind : std::uint8_t { managed, user };
  Kind kind = Kind::managed;
  std::uint64_t index = 0;

  static constexpr TextureId white() noexcept { return {}; }
  friend constexpr bool operator==(const TextureId&, const TextureId&) = default;
};

// Premultiplied pixels, rows top to bottom.
struct ColorImage {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<Color32> pixels;

  static ColorImage filled(std::size_t width, std::size_t height, Color32 color);
  // Straight-alpha R, G, B, A bytes, converted to premultiplied colours; the byte count must be
  // width x height x 4.
  [[nodiscard]] static tl::expected<ColorImage, std::string> from_rgba_unmultiplied(
      std::size_t width, std::size_t height, std::span<const std::uint8_t> rgba);
  // Opaque grey pixels (g, g, g, 255) from one byte each; the byte count must be width x height.
  [[nodiscard]] static tl::expected<ColorImage, std::string> from_gray(std::size_t width, std::size_t height,
                                                         std::span<const std::uint8_t> gray);

  Color32& at(std::size_t x, std::size_t y) { return pixels[y * width + x]; }
  const Color32& at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
  friend bool operator==(const ColorImage&, const ColorImage&) = default;
};

enum class TextureFilter : std::uint8_t { nearest, linear };
enum class TextureWrap : std::uint8_t { clamp_to_edge, repeat, mirrored_repeat };

// No mipmaps: GUI textures are drawn about one texel per physical pixel.
struct TextureOptions {
  TextureFilter magnification = TextureFilter::linear;
  TextureFilter minification = TextureFilter::linear;
  TextureWrap wrap = TextureWrap::clamp_to_edge;
  friend constexpr bool operator==(const TextureOptions&, const TextureOptions&) = default;
};

// A whole new image for a texture (`pos` empty: the texture takes the image's size), or a
// region written into the existing texture at `pos` (x, y).
struct ImageDelta {
  ColorImage image;
  TextureOptions options;
  std::optional<std::array<std::size_t, 2>> pos;
};

// What a renderer must do before painting a pass (`set`, in order) and after it (`free`).
struct TexturesDelta {
  std::vector<std::pair<TextureId, ImageDelta>> set;
  std::vector<TextureId> free;
  bool empty() const noexcept { return set.empty() && free.empty(); }
};

struct TextureMeta {
  std::string name;
  std::size_t width = 0;
  std::size_t height = 0;
  TextureOptions options;
};

class TextureRegistry;

// Keeps a managed texture alive: copies share it, and when the last copy is gone the texture is
// freed in the next pass output.
class TextureHandle {
 public:
  TextureId id() const noexcept;
  std::array<std::size_t, 2> size() const;
  const std::string& name() const;
  // Replaces the whole image (and the options).
  void set(ColorImage image, TextureOptions options);
  // Writes a region at (x, y); a region that does not fit inside the texture is refused.
  [[nodiscard]] tl::expected<void, std::string> set_partial(std::array<std::size_t, 2> pos, ColorImage image);
  friend bool operator==(const TextureHandle& a, const TextureHandle& b) noexcept {
    return a.id() == b.id();
  }

 private:
  friend class TextureRegistry;
  struct Owner;
  explicit TextureHandle(std::shared_ptr<Owner> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<Owner> owner_;
};

// One per context. Not thread-safe: a context, its registry and its handles live on the thread
// that runs the GUI.
class TextureRegistry {
 public:
  TextureRegistry();
  ~TextureRegistry();
  TextureRegistry(const TextureRegistry&) = delete;
  TextureRegistry& operator=(const TextureRegistry&) = delete;

  TextureHandle load(std::string name, ColorImage image, TextureOptions options);
  std::optional<TextureMeta> meta(TextureId id) const;
  std::size_t count() const;
  // The pending changes since the last call; they go into a pass output.
  TexturesDelta take_delta();

 private:
  friend class TextureHandle;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace bv_gui
