#include "bv_assets/image/image.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace bv_assets::image {
namespace {

Image one_pixel(std::vector<std::uint8_t> channels) {
  Image out = *Image::blank(1, 1, static_cast<std::uint8_t>(channels.size()));
  out.pixels = std::move(channels);
  return out;
}

TEST(ImageConvert, EightBitLayouts) {
  struct Case {
    std::vector<std::uint8_t> in, rgb, rgba, grey;
  };
  const std::vector<Case> cases{
      {{90}, {90, 90, 90}, {90, 90, 90, 255}, {90}},
      {{90, 7}, {90, 90, 90}, {90, 90, 90, 7}, {90}},
      {{255, 0, 0}, {255, 0, 0}, {255, 0, 0, 255}, {76}},
      {{10, 200, 30, 40}, {10, 200, 30}, {10, 200, 30, 40}, {123}},
  };
  for (const auto& c : cases) {
    const Image in = one_pixel(c.in);
    EXPECT_EQ(to_rgb8(in).pixels, c.rgb);
    EXPECT_EQ(to_rgba8(in).pixels, c.rgba);
    EXPECT_EQ(to_grey8(in).pixels, c.grey);
  }
  // A damaged picture (too few bytes) converts to a blank one of its size.
  Image short_buffer = *Image::blank(2, 2, 3);
  short_buffer.pixels.resize(5);
  EXPECT_EQ(to_rgba8(short_buffer), *Image::blank(2, 2, 4));
}

}  // namespace
}  // namespace bv_assets::image
