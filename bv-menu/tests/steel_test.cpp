/*
 * Checks the generated brushed steel from its raw rows to the finished texture, and the colours of
 * the metal plates. The row scratches go into a square field of brightness values that is computed
 * once and then shared, so the tests here read the same storage. The field is tested loosely by
 * its mean, spread and seams, and exactly by a digest. The texture is made from that field and
 * kept in a context's temporary storage, which decides when it has to be registered again.
 */
#include "bv_menu/screens/steel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bv_base/hash.hpp"
#include "fake_gui.hpp"

namespace {

using namespace bv_menu::screens::steel;

TEST(Steel, ScratchRowsBeforeTheBlur) {
  const std::vector<std::uint32_t> bright = {344, 452};
  const std::vector<std::uint32_t> dark = {51, 114, 209, 250, 278, 311, 392, 425, 486};
  // Nine dark and two bright rows leave the other 501 at exactly 0. The values can be compared
  // exactly because 0 and both halves have exact float forms.
  for (std::uint32_t y = 0; y < kSide; ++y) {
    SCOPED_TRACE(y);
    float want = 0.0f;
    if (std::find(bright.begin(), bright.end(), y) != bright.end()) want = 0.5f;
    if (std::find(dark.begin(), dark.end(), y) != dark.end()) want = -0.5f;
    EXPECT_EQ(row_scratch(y), want);
  }
}

TEST(Steel, FieldIsNormalisedAndTheSameEveryTime) {
  const auto field = brushed_pixels();
  ASSERT_EQ(field.size(), 512u * 512u);
  double sum = 0.0, squares = 0.0;
  for (const float v : field) {
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    sum += v;
  }
  // The spread needs the finished mean, hence the second walk over the field. The surface tests
  // expect steel tints divided by this same 0.88, so the two numbers have to change together.
  const double mean = sum / static_cast<double>(field.size());
  for (const float v : field) squares += (v - mean) * (v - mean);
  EXPECT_NEAR(mean, 0.88, 0.002);
  EXPECT_NEAR(std::sqrt(squares / static_cast<double>(field.size())), 0.055, 0.002);
  // Computed once per process.
  EXPECT_EQ(brushed_pixels().data(), field.data());
}

// A digest of the field's bits, written out: every run and every build must make these exact
// pixels, so any change to the generator or its arithmetic shows here.
TEST(Steel, FieldDigestIsStable) {
  const auto field = brushed_pixels();
  std::uint64_t h = bv_base::hash::kFnv64Offset;
  for (const float v : field) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    // Takes the bytes of each value from the lowest up by shifting, so the digest does not depend
    // on the machine's byte order.
    for (int i = 0; i < 4; ++i) h = bv_base::hash::fnv1a64_byte(h, static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  EXPECT_EQ(h, 0xf73f26626cc16029ull) << std::hex << h;
}

TEST(Steel, StreaksRunAlongRowsAndTheTextureTiles) {
  const auto field = brushed_pixels();
  const auto at = [&](std::uint32_t x, std::uint32_t y) { return field[std::size_t{y} * kSide + x]; };
  double along = 0.0, across = 0.0, seam_x = 0.0, seam_y = 0.0;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    // Stops one short of the edge, which leaves 511 pairs in each of 512 rows. The pair that wraps
    // round the edge is summed apart as the seam.
    for (std::uint32_t x = 0; x + 1 < kSide; ++x) along += std::abs(at(x + 1, y) - at(x, y));
    seam_x += std::abs(at(0, y) - at(kSide - 1, y));
  }
  for (std::uint32_t y = 0; y + 1 < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) across += std::abs(at(x, y + 1) - at(x, y));
  }
  for (std::uint32_t x = 0; x < kSide; ++x) seam_y += std::abs(at(x, 0) - at(x, kSide - 1));
  // Turns the sums into averages per pair, so they can be compared with the seams, which have only
  // 512 pairs each.
  along /= 511.0 * 512.0;
  across /= 511.0 * 512.0;
  EXPECT_LT(along, across);  // neighbours along a row differ less than across rows
  // The wrap-around neighbours differ no more than ordinary neighbours do.
  EXPECT_LT(seam_x / 512.0, 2.0 * along);
  EXPECT_LT(seam_y / 512.0, 2.0 * across);
}

TEST(Steel, TextureIsRegisteredOncePerContextFromTheKeptField) {
  bv_menu::testing::FakeGui gui;
  const auto id = steel_texture(gui);
  EXPECT_EQ(steel_texture(gui), id);
  ASSERT_EQ(gui.loaded.size(), 1u);
  const auto& tex = gui.loaded[0];
  EXPECT_EQ(tex.name, "bv-steel");
  EXPECT_EQ(tex.options, (bv_menu::TextureOptions{bv_menu::TextureFilter::linear, bv_menu::TextureFilter::linear,
                                                 bv_menu::TextureWrap::repeat}));
  ASSERT_EQ(tex.image.width, 512u);
  ASSERT_EQ(tex.image.height, 512u);
  ASSERT_EQ(tex.image.channels, 4);
  const auto field = brushed_pixels();
  // The first pixel, one inside and the last, as 512 x 512 - 1 = 262143.
  for (const std::size_t i : {std::size_t{0}, std::size_t{1000}, std::size_t{262143}}) {
    // Each brightness becomes a grey byte, the same in red, green and blue: 0.88 x 255 = 224.4
    // gives 224. Alpha stays 255.
    const auto g = static_cast<std::uint8_t>(std::lround(field[i] * 255.0f));
    EXPECT_EQ(tex.image.pixels[i * 4], g);
    EXPECT_EQ(tex.image.pixels[i * 4 + 1], g);
    EXPECT_EQ(tex.image.pixels[i * 4 + 2], g);
    EXPECT_EQ(tex.image.pixels[i * 4 + 3], 255);
  }
  EXPECT_FALSE(tex.alive.expired());  // the storage keeps it alive
  // Cleared temporary storage: registered again; the old texture is let go.
  gui.temp.clear();
  EXPECT_TRUE(gui.loaded[0].alive.expired());
  steel_texture(gui);
  EXPECT_EQ(gui.loaded.size(), 2u);
  // Another context registers its own.
  bv_menu::testing::FakeGui other;
  steel_texture(other);
  EXPECT_EQ(other.loaded.size(), 1u);
}

TEST(Plate, Colours) {
  // Packs red into the lowest byte and full alpha into the highest: rgb(69, 74, 67) is 0xFF434A45.
  const auto rgb = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16) | 0xFF000000u; };
  struct Case {
    Plate style;
    bool hot;
    Metal want;
  };
  // Hot lightens the first two colours of a metal and leaves the other three as they are, so each
  // hot row repeats the last three of its cold row.
  const Case cases[] = {
      {Plate::Steel, false, {rgb(69, 74, 67), rgb(47, 51, 45), rgb(110, 113, 108), rgb(24, 26, 23), rgb(16, 18, 16)}},
      {Plate::Olive, false, {rgb(88, 96, 47), rgb(75, 81, 39), rgb(206, 189, 90), rgb(36, 40, 19), rgb(171, 155, 61)}},
      {Plate::Gold, false, {rgb(207, 191, 94), rgb(169, 153, 60), rgb(234, 227, 185), rgb(80, 73, 29), rgb(26, 23, 8)}},
      {Plate::Steel, true, {rgb(82, 87, 80), rgb(62, 65, 60), rgb(110, 113, 108), rgb(24, 26, 23), rgb(16, 18, 16)}},
      {Plate::Olive, true, {rgb(100, 107, 62), rgb(88, 93, 54), rgb(206, 189, 90), rgb(36, 40, 19), rgb(171, 155, 61)}},
      {Plate::Gold, true, {rgb(210, 195, 103), rgb(174, 159, 71), rgb(234, 227, 185), rgb(80, 73, 29), rgb(26, 23, 8)}},
  };
  for (const auto& c : cases) {
    // Gives each of the six cases its own number in a failure message: the style doubled, plus one
    // when hot.
    SCOPED_TRACE(static_cast<int>(c.style) * 2 + c.hot);
    EXPECT_EQ(metal(c.style, c.hot), c.want);
  }
}

}  // namespace
