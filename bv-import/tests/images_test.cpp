/*
 * Checks the picture steps of the import: opening files by content, merging a mask into alpha,
 * recolouring, widening, drawing a terrain picture and saving PNG. The tests build tiny pictures
 * in memory, run one step and compare single pixels as lists of channel values, so expected
 * numbers can be worked out by hand. Tests that need files write them to a temporary folder first.
 */
#include "bv_import/images.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include <bv_assets/image/codec.hpp>
#include <bv_base/testing/temp_dir.hpp>

namespace bv_import::images {
namespace {

using bv_base::testing::TempDir;

// Gives all pixels one colour. Channels are interleaved, so i % channels picks the value; pixel
// must hold at least that many values, since nothing checks its length.
Image picture(std::uint32_t w, std::uint32_t h, std::uint8_t channels,
              std::initializer_list<std::uint8_t> pixel) {
  Image out = *Image::blank(w, h, channels);
  for (std::size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = *(pixel.begin() + i % channels);
  return out;
}

// The list is as long as the picture has channels, so comparing it with four values also checks
// that there is an alpha channel.
std::vector<std::uint8_t> rgba_of(const Image& image, std::uint32_t x, std::uint32_t y) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t c = 0; c < image.channels; ++c) out.push_back(image.at(x, y, c));
  return out;
}

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // The stream is a temporary and closes at the end of the statement, so the bytes are on disk
  // before a test opens the file.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The encoder may deliver its output in several pieces, so each call adds to the vector passed as
// context instead of replacing its content.
void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

TEST(ImagesOpen, ReadsEveryFormatByItsBytes) {
  const Image rgba = picture(4, 2, 4, {200, 100, 50, 128});
  const Image rgb = picture(4, 2, 3, {200, 100, 50});
  std::vector<std::uint8_t> jpeg, bmp;
  // Quality 95 keeps the JPEG loss small, but not zero: hence the tolerance of 6 in its row, where
  // the lossless formats have 0.
  ASSERT_NE(stbi_write_jpg_to_func(append, &jpeg, 4, 2, 3, rgb.pixels.data(), 95), 0);
  ASSERT_NE(stbi_write_bmp_to_func(append, &bmp, 4, 2, 3, rgb.pixels.data()), 0);
  // A 1 x 1 GIF whose one pixel is the first palette colour, red.
  const std::vector<std::uint8_t> gif{0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00,
                                      0x80, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C,
                                      0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02,
                                      0x02, 0x44, 0x01, 0x00, 0x3B};
  struct Case {
    std::string file;  // the extension says nothing: the bytes decide
    std::vector<std::uint8_t> bytes;
    std::uint32_t width;
    std::vector<std::uint8_t> first_rgb;
    int tolerance;
  };
  // The names contradict the contents on purpose: JPEG bytes are in a .png and GIF bytes in a
  // .bmp, so choosing a decoder by extension would fail here.
  const std::vector<Case> cases{
      {"alpha.dat", *bv_assets::image::encode_png(rgba), 4, {200, 100, 50}, 0},
      {"plain.dat", *bv_assets::image::encode_png(rgb), 4, {200, 100, 50}, 0},
      {"photo.png", jpeg, 4, {200, 100, 50}, 6},
      {"bitmap.jpg", bmp, 4, {200, 100, 50}, 0},
      {"anim.bmp", gif, 1, {255, 0, 0}, 0},
  };
  TempDir dir("images_open");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write(dir / c.file, c.bytes);
    const auto image = open(dir / c.file);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, c.width);
    // Brings pictures with and without alpha to the same three channels, so one loop can compare
    // them.
    const Image rgb8 = bv_assets::image::to_rgb8(*image);
    for (std::uint8_t k = 0; k < 3; ++k) EXPECT_NEAR(rgb8.at(0, 0, k), c.first_rgb[k], c.tolerance);
  }
  // The conversion above drops alpha, so it is checked on its own, at the far corner of the 4 x 2
  // picture.
  const auto with_alpha = open(dir / "alpha.dat");
  EXPECT_EQ(with_alpha->channels, 4);
  EXPECT_EQ(with_alpha->at(3, 1, 3), 128);
}

TEST(ImagesOpen, ErrorsNameTheFile) {
  TempDir dir("images_open_err");
  write(dir / "junk.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  for (const auto& path : {dir / "missing.png", dir / "junk.png"}) {
    const auto image = open(path);
    ASSERT_FALSE(image);
    // rfind from position 0 can match only at the start, so the path has to come first in the
    // message.
    EXPECT_EQ(image.error().rfind(path.string() + ": ", 0), 0u) << image.error();
  }
}

TEST(ImagesMergeAlpha, TakesGreyOfTheSameSizeElseKeepsItsOwn) {
  const Image colour = picture(2, 2, 3, {10, 20, 30});
  // With three equal channels the grey value is 100 whatever weights the conversion uses.
  const Image mask = picture(2, 2, 3, {100, 100, 100});
  const Image merged = merge_alpha(colour, mask);
  EXPECT_EQ(merged.channels, 4);
  EXPECT_EQ(rgba_of(merged, 1, 1), (std::vector<std::uint8_t>{10, 20, 30, 100}));

  // Another size: the mask is ignored; a picture without alpha (a JPEG) stays opaque, one with
  // alpha keeps it.
  const Image small_mask = picture(1, 2, 1, {7});
  EXPECT_EQ(rgba_of(merge_alpha(colour, small_mask), 0, 0), (std::vector<std::uint8_t>{10, 20, 30, 255}));
  // Two channels are grey and alpha: 40 is repeated for red, green and blue, and 60 stays as
  // alpha.
  EXPECT_EQ(rgba_of(merge_alpha(picture(2, 2, 2, {40, 60}), small_mask), 0, 0),
            (std::vector<std::uint8_t>{40, 40, 40, 60}));
}

TEST(ImagesRecolour, ColourStep) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> in;
    float hue, min_saturation, value;
    std::vector<std::uint8_t> out;
  };
  // White has saturation 0, raised to the minimum 0.75, so its low channels become 255 x (1 -
  // 0.75) = 63.75, rounded to 64. Hue -30 wraps to 330, halfway through the sector from 300 to
  // 360, so blue is 255 x (1 - 0.75 x 0.5) = 159. In the last row 100/255 x 4 exceeds 1 and is
  // capped, while saturation 0.5 stays and gives 128. Alpha passes through unchanged.
  const std::vector<Case> cases{
      {"black stays black", {0, 0, 0, 200}, 0, 1.0f, 1.0f, {0, 0, 0, 200}},
      {"white takes the hue at min saturation", {255, 255, 255, 255}, 0, 0.75f, 1.0f, {255, 64, 64, 255}},
      {"hue -30 is sector 5", {255, 255, 255, 255}, -30, 0.75f, 1.0f, {255, 64, 159, 255}},
      {"hue 330 the same", {255, 255, 255, 255}, 330, 0.75f, 1.0f, {255, 64, 159, 255}},
      {"hue 360 is hue 0", {255, 255, 255, 255}, 360, 0.75f, 1.0f, {255, 64, 64, 255}},
      {"grey keeps zero saturation", {128, 128, 128, 9}, 120, 0.0f, 1.0f, {128, 128, 128, 9}},
      {"own saturation kept, hue 120", {255, 0, 0, 255}, 120, 0.2f, 1.0f, {0, 255, 0, 255}},
      {"value scales, capped at full", {100, 50, 50, 255}, 0, 0.0f, 4.0f, {255, 128, 128, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image in = picture(1, 1, 4, {c.in[0], c.in[1], c.in[2], c.in[3]});
    EXPECT_EQ(rgba_of(recolour(in, c.hue, c.min_saturation, c.value, 0, 0), 0, 0), c.out);
  }
}

TEST(ImagesRecolour, ThickenMakesAWidenedSilhouetteInTheAverageColour) {
  // One opaque pixel in the middle of a transparent 9 x 9 picture.
  Image in = picture(9, 9, 4, {0, 0, 0, 0});
  // The dot is red, so the green expected below also shows that the hue was replaced before
  // averaging or after it, not skipped.
  in.at(4, 4, 0) = 255;
  in.at(4, 4, 3) = 255;
  // thicken 3 gives radius 1; at_width equal to the width means no resizing.
  const Image out = recolour(in, 120, 1.0f, 1.0f, 3, 9);
  for (std::uint32_t y = 0; y < 9; ++y) {
    for (std::uint32_t x = 0; x < 9; ++x) {
      // Radius 1 widens the dot at (4, 4) to the 3 x 3 square from 3 to 5 on both axes.
      const bool near = x >= 3 && x <= 5 && y >= 3 && y <= 5;
      // The colour is full green even where alpha is 0. The average is weighted by alpha, so the
      // 80 transparent black pixels do not darken it.
      EXPECT_EQ(rgba_of(out, x, y), (std::vector<std::uint8_t>{0, 255, 0, std::uint8_t(near ? 255 : 0)}))
          << x << "," << y;
    }
  }
  // thicken 0 or at_width 0: the colour step alone, with the picture's own alpha.
  EXPECT_EQ(recolour(in, 120, 1.0f, 1.0f, 0, 9), recolour(in, 120, 1.0f, 1.0f, 0, 0));
  EXPECT_EQ(recolour(in, 120, 1.0f, 1.0f, 3, 0), recolour(in, 120, 1.0f, 1.0f, 0, 0));
  // A fully transparent picture averages to black.
  const Image clear = recolour(picture(3, 3, 4, {255, 255, 255, 0}), 0, 1.0f, 1.0f, 3, 3);
  // No pixel has any weight here, so there is no average to take; the result is black and not the
  // white stored in the input.
  EXPECT_EQ(rgba_of(clear, 1, 1), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(ImagesRecolour, ThickenOneOnlyResizesWhenNarrow) {
  Image in = picture(8, 4, 4, {50, 60, 70, 0});
  // Half of one row is opaque, which gives the alpha a hard edge that any resampling would blur.
  for (std::uint32_t x = 0; x < 4; ++x) in.at(x, 1, 3) = 255;
  // Radius 0 and wide enough: the alpha is untouched.
  const Image wide = recolour(in, 0, 0.0f, 1.0f, 1, 8);
  for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(wide.at(x, 1, 3), in.at(x, 1, 3));
  // Narrower than at_width: up and down again, same size, a single colour.
  const Image narrow = recolour(in, 0, 0.0f, 1.0f, 1, 32);
  EXPECT_EQ(narrow.width, 8u);
  EXPECT_EQ(narrow.height, 4u);
  EXPECT_EQ(rgba_of(narrow, 7, 3).size(), 4u);
  EXPECT_EQ(narrow.at(0, 0, 0), narrow.at(7, 3, 0));
}

TEST(ImagesMaxFilter, WindowStaysInsideThePicture) {
  Image grey = picture(5, 4, 1, {0});
  grey.at(0, 0, 0) = 90;   // a corner
  grey.at(4, 3, 0) = 40;   // the opposite corner
  const Image out = max_filter(grey, 1);
  struct Case { std::uint32_t x, y; std::uint8_t v; };
  // With radius 1, (1, 1) still reaches the corner holding 90, while (2, 1) is two columns away
  // and stays 0. Likewise (3, 2) reaches the 40 and (2, 2) reaches neither.
  for (const Case c : {Case{0, 0, 90}, Case{1, 1, 90}, Case{2, 1, 0}, Case{0, 2, 0},
                       Case{4, 3, 40}, Case{3, 2, 40}, Case{2, 2, 0}}) {
    EXPECT_EQ(out.at(c.x, c.y, 0), c.v) << c.x << "," << c.y;
  }
  EXPECT_EQ(max_filter(grey, 0), grey);
  // A radius larger than the picture is cut to its edges, so the window covers everything and the
  // larger corner, 90, wins.
  EXPECT_EQ(max_filter(grey, 100).at(2, 2, 0), 90);
}

bv_assets::terrain::Terrain flat_terrain(std::uint16_t raw_height, std::string first_name) {
  bv_assets::terrain::Terrain t;
  // Shift 4 means 16 samples a side, so heights and materials need 16 x 16 = 256 entries each.
  t.block_shift = 4;
  t.heights.assign(256, raw_height);
  t.materials.assign(256, 0);
  // The name goes into slot 2, so the picture code has to look past the slots before it to find a
  // name.
  t.names[2] = std::move(first_name);
  return t;
}

TEST(ImagesTerrainPicture, TintAndShade) {
  struct Case {
    std::string name;
    bv_assets::terrain::Terrain terrain;
    std::vector<std::uint8_t> rgb;
  };
  // Raw heights count 32 to the unit, so 65535 is about 2048 and is cut to 200. There the height
  // factor is 0.6 + 0.4 x 200/200 = 1, and with the flat shade of 0.6 a tint of 0.95 gives 0.95 x
  // 0.6 x 255 = 145. "Blue" with a capital matches no tint word and falls back to green.
  const std::vector<Case> cases{
      // No names: green; flat at 0: tint x 0.6 x 0.6 x 255.
      {"green at 0", flat_terrain(0, ""), {50, 83, 46}},
      {"blue, high", flat_terrain(200 * 32, "terrain/blue/rock"), {84, 99, 145}},
      {"red above 200 counts as 200", flat_terrain(65535, "terrain/red/lava"), {145, 84, 61}},
      {"case matters", flat_terrain(0, "terrain/Blue/rock"), {50, 83, 46}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out = terrain_picture(c.terrain);
    // The picture size is fixed and does not follow the 16 x 16 grid.
    ASSERT_EQ(out.width, 382u);
    ASSERT_EQ(out.height, 132u);
    ASSERT_EQ(out.channels, 3);
    EXPECT_EQ(rgba_of(out, 0, 0), c.rgb);
    EXPECT_EQ(rgba_of(out, 381, 131), c.rgb);
  }
}

TEST(ImagesTerrainPicture, SlopesShade) {
  // Heights rise by 1 per sample along x: every inner pixel has slope 2, shade 0.5.
  auto t = flat_terrain(0, "");
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) t.heights[x + y * 16] = static_cast<std::uint16_t>(x * 32);
  }
  // Slope 2 is the difference between a sample's two neighbours, such as 9 - 7 around column 8.
  // Picture column 200 maps to 200 x 16 / 382 = 8.37, cut to 8, and the product is 43.2, stored as
  // 43.
  const Image out = terrain_picture(t);
  // x = 200 reads grid column 8 (height 8): 0.55 x 0.5 x (0.6 + 0.4 x 8/200) x 255.
  EXPECT_EQ(out.at(200, 66, 0), 43);
}

TEST(ImagesSavePng, CreatesFoldersAndReadsBack) {
  TempDir dir("images_save");
  const Image rgb = picture(3, 2, 3, {1, 2, 3});
  const auto path = dir / "a" / "b" / "out.png";
  ASSERT_TRUE(save_png(rgb, path));
  const auto back = open(path);
  ASSERT_TRUE(back);
  // PNG is lossless, so the whole picture has to come back equal, size and channels included.
  EXPECT_EQ(*back, rgb);

  // A plain file stands where a folder is needed, so creating the parent fails before any picture
  // is written.
  write(dir / "file", {1});
  const auto failed = save_png(rgb, dir / "file" / "x.png");
  ASSERT_FALSE(failed);
  // The message names the folder that could not be made, not the PNG inside it.
  EXPECT_EQ(failed.error().rfind((dir / "file").string() + ": ", 0), 0u) << failed.error();
}

}  // namespace
}  // namespace bv_import::images
