// Draws tessellated GUI meshes with OpenGL 4.5 core into whatever framebuffer is bound in the
// GL context that is current.
//
// Colours are premultiplied and blended with (1, 1 - source alpha), and the sRGB conversion of
// the framebuffer is switched off while painting: a GUI colour reaches the target's bytes as it
// is. Point y = 0 is the top of the picture: with an upper-left clip origin that is texel row 0,
// with the default origin the top row of a window.
//
// Every call, the destructor included, needs the context the renderer was made in to be
// current.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "bv_gui/context.hpp"
#include "bv_gui/shapes.hpp"
#include "bv_gui/texture.hpp"

namespace bv_gui {

class GlRenderer {
 public:
  // Compiles the GUI program and makes the white texture; fails without GL 4.5.
  [[nodiscard]] static tl::expected<GlRenderer, std::string> create();
  GlRenderer(GlRenderer&&) noexcept;
  GlRenderer& operator=(GlRenderer&&) noexcept;
  ~GlRenderer();

  // Uploads new and changed textures (before painting). A delta that cannot be applied (a
  // region for an unknown texture or outside it, a pixel count that does not match the size)
  // is skipped and named in the error; the others are applied.
  [[nodiscard]] tl::expected<void, std::string> set_textures(const TexturesDelta& delta);
  // Deletes freed textures (after painting). Unknown ids are ignored.
  void free_textures(const TexturesDelta& delta);

  // Draws the primitives in order into the bound framebuffer of `width` x `height` pixels.
  // Primitives with an unknown texture, invalid indices or a clip rectangle outside the target
  // are skipped. GL state that painting changes is put back afterwards.
  void paint(std::span<const ClippedPrimitive> primitives, std::uint32_t width,
             std::uint32_t height, float pixels_per_point);

  // The whole of a pass: textures set, shapes tessellated and painted, textures freed.
  [[nodiscard]] tl::expected<void, std::string> paint_output(const FullOutput& output, std::uint32_t width,
                                               std::uint32_t height);

  // Shows a GL texture of the caller's (a render target) in the GUI. The renderer samples it
  // with linear filtering and clamping and never deletes it.
  TextureId register_native_texture(std::uint32_t gl_name);
  void free_native_texture(TextureId id);
  // Points a registered native texture at another GL texture, keeping its id; false for an id
  // that is not a registered native texture.
  bool update_native_texture(TextureId id, std::uint32_t gl_name);
  bool has_texture(TextureId id) const;

 private:
  struct Impl;
  explicit GlRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace bv_gui
