/*
 * Creates zeroed images and converts between grey, RGB and RGBA at 8 bits per channel. The
 * conversions start from a blank image of the same size and fill it pixel by pixel. A source with
 * a bad channel count or too few pixels gives that blank image back.
 */
#include "bv_assets/image/image.hpp"

namespace bv_assets::image {

std::optional<Image> Image::blank(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
  if (channels < 1 || channels > 4) return std::nullopt;
  Image out;
  out.width = width;
  out.height = height;
  out.channels = channels;
  // Widening the first factor makes the whole product a size_t instead of a 32-bit value.
  out.pixels.assign(std::size_t{width} * height * channels, 0);
  return out;
}

namespace {

// RGB (3 channels) or RGBA (4): grey repeated into the colour channels; alpha kept when both
// sides have it, 255 when only the output has it.
Image to_colour8(const Image& image, std::uint8_t channels) {
  // Dereferencing is valid because the callers pass only 3 or 4, which blank accepts.
  Image out = *Image::blank(image.width, image.height, channels);
  const std::size_t count = std::size_t{image.width} * image.height;
  if (image.channels < 1 || image.channels > 4 || image.pixels.size() < count * image.channels) return out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* src = &image.pixels[i * image.channels];
    std::uint8_t* dst = &out.pixels[i * channels];
    if (image.channels <= 2) {
      dst[0] = dst[1] = dst[2] = src[0];
    } else {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
    if (channels == 4) dst[3] = image.channels == 2 ? src[1] : image.channels == 4 ? src[3] : 255;
  }
  return out;
}

}  // namespace

Image to_rgb8(const Image& image) { return to_colour8(image, 3); }

Image to_rgba8(const Image& image) { return to_colour8(image, 4); }

Image to_grey8(const Image& image) {
  Image out = *Image::blank(image.width, image.height, 1);
  const std::size_t count = std::size_t{image.width} * image.height;
  if (image.channels < 1 || image.channels > 4 || image.pixels.size() < count * image.channels) return out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* src = &image.pixels[i * image.channels];
    // The weights add up to 256, so the shift restores the range: white stays 255, and pure red
    // gives 255 * 77 >> 8 = 76. Alpha is ignored.
    out.pixels[i] = image.channels <= 2
                        ? src[0]
                        : static_cast<std::uint8_t>((src[0] * 77 + src[1] * 150 + src[2] * 29) >> 8);
  }
  return out;
}

}  // namespace bv_assets::image
