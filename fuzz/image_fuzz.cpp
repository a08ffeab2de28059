// Picture decoding of untrusted files (an install's pictures, mods' pictures): any bytes give a
// picture within the limits whose buffer matches its size, or an error; a decoded picture
// written as PNG reads back equal.
#include <cstddef>
#include <cstdint>

#include "bv_assets/image/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace image = bv_assets::image;
  const image::DecodeLimits limits{.max_side = 1024, .max_pixels = 1 << 18};
  const auto decoded = image::decode({data, size}, limits);
  if (!decoded) return 0;
  const auto& pic = *decoded;
  if (pic.width == 0 || pic.height == 0 || pic.width > limits.max_side || pic.height > limits.max_side ||
      std::uint64_t{pic.width} * pic.height > limits.max_pixels || pic.channels < 1 || pic.channels > 4 ||
      pic.pixels.size() != std::size_t{pic.width} * pic.height * pic.channels)
    __builtin_trap();
  const auto png = image::encode_png(pic);
  if (!png) __builtin_trap();
  const auto back = image::decode({png->data(), png->size()}, limits);
  if (!back || *back != pic) __builtin_trap();
  return 0;
}
