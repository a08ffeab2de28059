/*
 * Checks the making of normal maps from pictures, the wrapping blur it builds on and the
 * resampling filters. A picture of any accepted size becomes a 512 by 512 map of three channels,
 * in which brightness acts as height and opposite edges are neighbours. The pictures are computed
 * from their coordinates, so the expected slopes and averages can be worked out by hand.
 */
#include "bv_assets/normal_map.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "bv_assets/image/resample.hpp"

namespace {

using bv_assets::image::Filter;
using bv_assets::image::Image;
using bv_assets::image::resize;
using bv_assets::normal_map::normal_map;

// Asks the callback for every channel of every pixel. The blank image is dereferenced unchecked,
// so callers must pass a size and channel count it accepts.
Image picture(std::uint32_t w, std::uint32_t h, std::uint8_t channels,
              const std::function<std::uint8_t(std::uint32_t, std::uint32_t, std::uint8_t)>& value) {
  Image img = *Image::blank(w, h, channels);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint8_t c = 0; c < channels; ++c) img.at(x, y, c) = value(x, y, c);
    }
  }
  return img;
}

TEST(NormalMap, NeedsSeventeenPixelsEachWay) {
  const auto flat = [](auto, auto, auto) -> std::uint8_t { return 90; };
  // Either side being 16 is enough to refuse, however long the other one is.
  EXPECT_FALSE(normal_map(picture(16, 1000, 3, flat)).has_value());
  EXPECT_FALSE(normal_map(picture(1000, 16, 1, flat)).has_value());
  const auto map = normal_map(picture(17, 17, 4, flat));
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->width, 512u);
  EXPECT_EQ(map->height, 512u);
  EXPECT_EQ(map->channels, 3);
}

TEST(NormalMap, ASetCancelFlagGivesNothing) {
  const auto flat = [](auto, auto, auto) -> std::uint8_t { return 90; };
  std::atomic<bool> cancel{true};
  // The flag is passed by address and is already set when the call starts; once cleared, the same
  // picture gives a map.
  EXPECT_FALSE(normal_map(picture(64, 64, 3, flat), &cancel).has_value());
  cancel = false;
  EXPECT_TRUE(normal_map(picture(64, 64, 3, flat), &cancel).has_value());
}

TEST(NormalMap, FlatPictureFacesStraightUp) {
  for (std::uint8_t channels : {1, 2, 3, 4}) {
    // The channels differ from each other (60, 110, 160, 210) but none varies over the picture, so
    // there is no slope. A zero component is stored as 128 and a full one as 255.
    const auto map = normal_map(picture(40, 23, channels, [](auto, auto, auto c) -> std::uint8_t { return 60 + 50 * c; }));
    ASSERT_TRUE(map.has_value());
    for (std::size_t i = 0; i < map->pixels.size(); i += 3) {
      ASSERT_EQ(map->pixels[i], 128) << i;
      ASSERT_EQ(map->pixels[i + 1], 128) << i;
      ASSERT_EQ(map->pixels[i + 2], 255) << i;
    }
  }
}

TEST(NormalMap, GradientsTiltTheNormals) {
  // Brighter toward the right: red below 128 away from the wrapping edges.
  const auto right = normal_map(picture(64, 64, 3, [](auto x, auto, auto) -> std::uint8_t { return static_cast<std::uint8_t>(x * 3); }));
  // x * 3 reaches 189 at most and so does not wrap within the byte; the only drop is at the seam.
  // Column 256 of the map lies in the middle of the ramp, far from it.
  ASSERT_TRUE(right);
  EXPECT_LT(right->at(256, 256, 0), 128);
  EXPECT_EQ(right->at(256, 256, 1), 128);
  EXPECT_LT(right->at(256, 256, 2), 255);
  // Brighter toward the bottom: green above 128.
  const auto down = normal_map(picture(64, 64, 1, [](auto, auto y, auto) -> std::uint8_t { return static_cast<std::uint8_t>(y * 3); }));
  ASSERT_TRUE(down);
  // Green runs opposite to red: brightness rising to the right lowers red, while brightness rising
  // downward raises green.
  EXPECT_GT(down->at(256, 256, 1), 128);
  EXPECT_EQ(down->at(256, 256, 0), 128);
}

TEST(NormalMap, WrapsAroundTheEdges) {
  // A bright column at the left edge: the right edge slopes up toward it across the seam.
  const auto map = normal_map(picture(64, 64, 1, [](auto x, auto, auto) -> std::uint8_t { return x < 2 ? 255 : 0; }));
  ASSERT_TRUE(map);
  // Two of 64 columns cover about the first 16 of 512. Column 511 climbs toward them across the
  // seam, column 20 lies just past them on the falling side, and column 256 is out of reach.
  EXPECT_LT(map->at(511, 100, 0), 128);
  EXPECT_GT(map->at(20, 100, 0), 128);
  EXPECT_EQ(map->at(256, 100, 0), 128);
}

TEST(NormalMapBlur, AveragesWithWrapAround) {
  bv_assets::normal_map::Grid g(512 * 512, 0.0f);
  g[0] = 9.0f;
  const auto b = bv_assets::normal_map::blur(g, 1);
  // A radius of 1 averages three cells along each axis, so the 9 becomes 9 / 3 / 3 = 1 in every
  // cell it reaches.
  EXPECT_EQ(b[0], 1.0f);
  EXPECT_EQ(b[511], 1.0f);             // x - 1 wraps
  EXPECT_EQ(b[511 * 512 + 511], 1.0f);  // both wrap
  EXPECT_EQ(b[2], 0.0f);
}

TEST(NormalMapBlur, EqualsAPlainSumOfEachNeighbourhoodBitForBit) {
  // Each output is the sum of its 2r + 1 neighbours from the lowest offset up, divided by 2r + 1;
  // the blur's whole-row loops must give exactly that, at the wrapping edges too.
  bv_assets::normal_map::Grid g(512 * 512);
  std::uint32_t noise = 7;
  for (float& v : g) {
    // Unsigned overflow wraps by definition, so the noise is the same on every run. The shift
    // leaves 24 bits, which a float holds exactly, and dividing by 2^24 gives values from 0 up to
    // but not including 1.
    noise = noise * 1664525u + 1013904223u;
    v = static_cast<float>(noise >> 8) / 16777216.0f;
  }
  // % keeps the sign in C++, so -1 gives -1, then 511 after adding 512; the second % brings
  // indices that were not negative back into range.
  const auto wrap = [](int v) { return static_cast<std::size_t>(((v % 512) + 512) % 512); };
  for (const int r : {1, 2, 5}) {
    SCOPED_TRACE(r);
    const float n = static_cast<float>(2 * r + 1);
    std::vector<float> rows(g.size()), want(g.size());
    for (int y = 0; y < 512; ++y) {
      for (int x = 0; x < 512; ++x) {
        float sum = 0.0f;
        for (int k = -r; k <= r; ++k) sum += g[wrap(x + k) + 512 * wrap(y)];
        rows[wrap(x) + 512 * wrap(y)] = sum / n;
      }
    }
    for (int y = 0; y < 512; ++y) {
      for (int x = 0; x < 512; ++x) {
        float sum = 0.0f;
        // The second pass reads the finished rows, not the source. Float sums depend on their
        // order and on where the division falls, so the blur must keep both for the exact
        // comparison to hold.
        for (int k = -r; k <= r; ++k) sum += rows[wrap(x) + 512 * wrap(y + k)];
        want[wrap(x) + 512 * wrap(y)] = sum / n;
      }
    }
    EXPECT_EQ(bv_assets::normal_map::blur(g, r), want);
  }
}

TEST(Resample, KeepsFlatPicturesAndBounds) {
  for (Filter f : {Filter::Lanczos3, Filter::Triangle}) {
    // 255 is the top of the byte range, so filter weights that did not add up to one, or a result
    // that wrapped, would show at once.
    const Image flat = picture(37, 11, 2, [](auto, auto, auto c) -> std::uint8_t { return c ? 255 : 17; });
    for (auto [w, h] : {std::pair{512u, 512u}, {5u, 3u}, {37u, 11u}, {1u, 1u}}) {
      const Image out = resize(flat, w, h, f);
      ASSERT_EQ(out.width, w);
      ASSERT_EQ(out.height, h);
      for (std::size_t i = 0; i < out.pixels.size(); i += 2) {
        ASSERT_EQ(out.pixels[i], 17);
        ASSERT_EQ(out.pixels[i + 1], 255);
      }
    }
  }
  // An empty picture comes back empty instead of being stretched to the size asked for.
  EXPECT_EQ(resize(Image{}, 4, 4, Filter::Lanczos3).width, 0u);
}

TEST(Resample, InterpolatesRamps) {
  // A horizontal ramp stays a rising ramp at any size; Lanczos may ring near a step, the
  // triangle filter never leaves the input range.
  const Image ramp = picture(64, 4, 1, [](auto x, auto, auto) -> std::uint8_t { return static_cast<std::uint8_t>(x * 4); });
  for (Filter f : {Filter::Lanczos3, Filter::Triangle}) {
    for (std::uint32_t w : {16u, 200u, 512u}) {
      const Image out = resize(ramp, w, 4, f);
      // Four columns at each end are left out, where the filter is cut off by the border.
      for (std::uint32_t x = 4; x + 4 < w; ++x) ASSERT_LE(out.at(x - 1, 2, 0), out.at(x, 2, 0)) << w << " " << x;
      EXPECT_LT(out.at(0, 0, 0), 16);
      EXPECT_GT(out.at(w - 1, 0, 0), 236);
    }
  }
  const Image two = picture(2, 1, 1, [](auto x, auto, auto) -> std::uint8_t { return x ? 200 : 100; });
  const Image up = resize(two, 4, 1, Filter::Triangle);
  // The four output centres fall at -0.25, 0.25, 0.75 and 1.25 in source pixels. The outer two
  // take the edge values, and the inner two mix 3 to 1, as in 0.75 * 100 + 0.25 * 200 = 125.
  EXPECT_EQ(up.pixels, (std::vector<std::uint8_t>{100, 125, 175, 200}));
  // Shrinking averages neighbours (away from the edges, where the filter is cut).
  const Image stripes = picture(64, 8, 1, [](auto x, auto, auto) -> std::uint8_t { return x % 2 ? 200 : 0; });
  for (Filter f : {Filter::Lanczos3, Filter::Triangle}) {
    const Image quarter = resize(stripes, 16, 2, f);
    // Each output pixel covers several stripes of 0 and 200, so it must come out near their mean
    // of 100.
    for (std::uint32_t x = 2; x < 14; ++x) EXPECT_NEAR(quarter.at(x, 1, 0), 100, 2) << x;
  }
}

}  // namespace
