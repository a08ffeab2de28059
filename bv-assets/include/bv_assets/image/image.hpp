// Decoded pictures: 8 bits per channel, 1 to 4 channels (grey, grey + alpha, RGB, RGBA),
// rows top to bottom, pixels interleaved.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace bv_assets::image {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 0;
  std::vector<std::uint8_t> pixels;  // width * height * channels bytes

  // A zero-filled picture; nothing when channels is not 1..4.
  static std::optional<Image> blank(std::uint32_t width, std::uint32_t height, std::uint8_t channels);

  std::uint8_t at(std::uint32_t x, std::uint32_t y, std::uint8_t channel) const {
    return pixels[(std::size_t{y} * width + x) * channels + channel];
  }
  std::uint8_t& at(std::uint32_t x, std::uint32_t y, std::uint8_t channel) {
    return pixels[(std::size_t{y} * width + x) * channels + channel];
  }
  friend bool operator==(const Image&, const Image&) = default;
};

// 8-bit RGB: grey is repeated into the three channels, alpha is dropped.
Image to_rgb8(const Image& image);
// 8-bit RGBA: as RGB, with the picture's own alpha, or 255 where it has none.
Image to_rgba8(const Image& image);
// 8-bit grey: colour becomes luma (77 r + 150 g + 29 b) / 256, alpha is dropped.
Image to_grey8(const Image& image);

}  // namespace bv_assets::image
