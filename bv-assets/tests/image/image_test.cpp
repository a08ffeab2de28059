#include "bv_assets/image/image.hpp"
#include "bv_assets/image/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace bv_assets::image {
namespace {

Image one_pixel(std::vector<std::uint8_t> channels) {
  Image out = *Image::blank(1, 1, static_cast<std::uint8_t>(channels.size()));
  out.pixels = std::move(channels);
  return out;
}

TEST(ImageResize, HalvesRoundAwayFromZeroAndEndsClamp) {
  // Two samples into one, weighted alike: every sum of two bytes, halves included, becomes its
  // mean rounded half away from zero; Lanczos over an edge overshoots and is clamped.
  for (int a = 0; a < 256; a += 3) {
    for (int b : {0, 1, 2, 127, 128, 254, 255}) {
      Image two = *Image::blank(2, 1, 1);
      two.pixels = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
      const Image one = resize(two, 1, 1, Filter::Triangle);
      ASSERT_EQ(one.pixels.size(), 1u);
      EXPECT_EQ(one.pixels[0], static_cast<std::uint8_t>(std::round((a + b) / 2.0f))) << a << " " << b;
    }
  }
  Image edge = *Image::blank(8, 1, 1);
  edge.pixels = {0, 0, 0, 0, 255, 255, 255, 255};
  const Image wide = resize(edge, 24, 1, Filter::Lanczos3);
  EXPECT_EQ(wide.pixels.front(), 0);
  EXPECT_EQ(wide.pixels.back(), 255);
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
