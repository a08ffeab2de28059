// Flat overlays over a frame: filled rectangles and texts drawn through the glyph atlas, all in
// one vertex buffer and one render pass.
//
// An overlay has a logical size; it is scaled uniformly to fit the target and centred. Colours
// are 0xAABBGGRR with straight (unmultiplied) alpha and blend as "source over". Texts go first,
// so rectangles cover them. The atlas is uploaded whenever its generation moved on, even in a
// frame that draws nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_gui/uifont.hpp"
#include "bv_render/gpu.hpp"

namespace bv_render::gui_gpu {

// A filled rectangle in target pixels.
struct OverlayRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint32_t colour = 0;
};

struct Overlay {
  // None: the frame has no rectangles (a caller may then skip the GUI pass altogether).
  std::optional<std::vector<OverlayRect>> rects;
  // Positions, sizes and clip rectangles (x, y, w, h) in the overlay's logical units; `bold`
  // picks the heading face.
  std::vector<bv_gui::uifont::TextItem> texts;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Clip-space position, texture coordinate and colour (0..1, linear on sRGB targets).
struct Vertex {
  float pos[2];
  float uv[2];
  float colour[4];
};
static_assert(sizeof(Vertex) == 32);

enum class TexKey : std::uint8_t { white, atlas };

// Consecutive quads with one texture and one scissor rectangle share a draw.
struct Batch {
  TexKey key = TexKey::white;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  friend bool operator==(const Batch&, const Batch&) = default;
};

// The uniform scale and centring offsets that fit a logical ow x oh area into W x H pixels.
struct Fit {
  float scale = 1.0f;
  float offset_x = 0.0f;
  float offset_y = 0.0f;
};
Fit fit(std::uint32_t width, std::uint32_t height, std::uint32_t overlay_width,
        std::uint32_t overlay_height) noexcept;

// One call's geometry, built on the CPU.
struct Frame {
  std::vector<Vertex> vertices;
  std::vector<Batch> batches;
};

// Lays the overlay out for a width x height target: the texts through the atlas (which may add
// glyphs to it), then the rectangles. Quads whose clip rectangle is empty on the target are
// dropped. `atlas_size` is the atlas texture's size in texels.
void build_frame(bv_gui::uifont::GlyphAtlas& atlas, const Overlay& overlay, std::uint32_t width,
                 std::uint32_t height, bool srgb, std::array<float, 2> atlas_size, Frame& out);

class GuiRenderer {
 public:
  // The program, the sampler, a white texel and the atlas texture, for targets of `format`.
  [[nodiscard]] static tl::expected<GuiRenderer, std::string> create(gpu::Device& device,
                                                                     gpu::TextureFormat format);
  GuiRenderer(GuiRenderer&&) noexcept;
  GuiRenderer& operator=(GuiRenderer&&) noexcept;
  ~GuiRenderer();

  // Draws the overlay over the target's contents (the whole target).
  [[nodiscard]] tl::expected<void, std::string> render(gpu::Device& device,
                                                       const gpu::Texture& target,
                                                       const Overlay& overlay);

  bv_gui::uifont::GlyphAtlas& atlas() noexcept;
  // The atlas generation last written into the texture, and how many times it was written.
  std::uint64_t uploaded() const noexcept;
  std::uint64_t atlas_uploads() const noexcept;
  bool srgb() const noexcept;

 private:
  struct Impl;
  explicit GuiRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace bv_render::gui_gpu
