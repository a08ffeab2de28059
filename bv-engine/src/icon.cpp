/*
 * Decodes the first embedded icon picture to RGBA pixels; rgba() reports a failure as text, and
 * window_icon() turns that into a warning and an empty result.
 */
#include "bv_engine/icon.hpp"

#include <cstdio>
#include <span>

#include <fmt/format.h>

#include <bv_assets/image/codec.hpp>
#include <bv_assets/image/image.hpp>
#include <bv_base/embed.hpp>

namespace bv_embed {
std::span<const bv_base::EmbeddedFile> window_icon();
}

namespace bv_engine::icon {

tl::expected<Rgba, std::string> rgba() {
  const auto files = bv_embed::window_icon();
  if (files.empty()) return tl::unexpected(std::string("window icon: no picture embedded"));
  const auto& bytes = files.front().bytes;
  // The embedded bytes are viewed in place under another byte type, not copied.
  auto decoded = bv_assets::image::decode(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!decoded) return tl::unexpected(fmt::format("window icon: {}", decoded.error()));
  auto image = bv_assets::image::to_rgba8(*decoded);
  return Rgba{image.width, image.height, std::move(image.pixels)};
}

// A missing or undecodable icon costs only a stderr line, so the caller can carry on without one.
std::optional<Rgba> window_icon() {
  auto icon = rgba();
  if (!icon) {
    std::fprintf(stderr, "warning: %s\n", icon.error().c_str());
    return std::nullopt;
  }
  return std::move(*icon);
}

}  // namespace bv_engine::icon
