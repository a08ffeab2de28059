/*
 * Checks picture reading and writing in both directions: PNG files are encoded and decoded again,
 * a BMP is spelled out byte by byte, and damaged files are made by patching a good PNG. Encoded
 * bytes go straight to the decoder except in the last test, which passes through a file on disk.
 */
#include "bv_assets/image/codec.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include <bv_base/testing/temp_dir.hpp>

namespace bv_assets::image {
namespace {

// The bytes depend only on the size and channel count, so two calls with the same arguments give
// equal pictures and a test can rebuild the expected one.
Image pattern(std::uint32_t w, std::uint32_t h, std::uint8_t channels) {
  auto image = *Image::blank(w, h, channels);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 37 + i / 5);
  return image;
}

std::span<const std::uint8_t> span_of(const std::vector<std::uint8_t>& v) { return {v.data(), v.size()}; }

TEST(ImageCodec, PngRoundTripKeepsEveryChannelCountAndIsRepeatable) {
  for (std::uint8_t channels = 1; channels <= 4; ++channels) {
    SCOPED_TRACE(int(channels));
    const auto image = pattern(7, 5, channels);
    const auto png = encode_png(image);
    ASSERT_TRUE(png) << png.error();
    // The same picture must give the same bytes each time, not just the same pixels.
    EXPECT_EQ(*png, *encode_png(image));
    const auto back = decode(span_of(*png));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, image);
  }
}

TEST(ImageCodec, PngRoundTripOfALargePictureWithRunsAndNoise) {
  // Long flat runs (matches far longer than the deflate limit of 258 bytes, across rows),
  // gradients and noise: the first row's and the other rows' filter, every match kind.
  auto image = *Image::blank(613, 257, 3);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        // Unsigned arithmetic wraps, so the sequence is the same on every platform. The top byte
        // is taken below because the low bits of such a generator repeat after short periods.
        noise = noise * 1664525u + 1013904223u;
        // Rows 0 to 63 are flat, 64 to 127 a gradient, and 128 to 256 noise.
        const std::uint8_t value = y < 64 ? 90 : y < 128 ? static_cast<std::uint8_t>(x + 2 * y + c) : static_cast<std::uint8_t>(noise >> 24);
        image.pixels[(std::size_t{y} * image.width + x) * 3 + c] = value;
      }
    }
  }
  const auto png = encode_png(image);
  ASSERT_TRUE(png) << png.error();
  // Noise hardly shrinks and fills about half the rows, so the flat and gradient rows have to make
  // up the saving.
  EXPECT_LT(png->size(), image.pixels.size());
  const auto back = decode(span_of(*png));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, image);
}

TEST(ImageCodec, ReadsAHandMadeBmpBottomUpAsTopRowFirst) {
  // 2 x 2, 24 bits, rows bottom-up and padded to 4 bytes; pixels stored as B, G, R.
  std::vector<std::uint8_t> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                   40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,   // info header
                                   0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::uint8_t rows[] = {/* bottom */ 255, 0, 0, 0, 255, 0, 0, 0, /* top */ 0, 0, 255, 255, 255, 255, 0, 0};
  bmp.insert(bmp.end(), std::begin(rows), std::end(rows));
  const auto image = decode(span_of(bmp));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->channels, 3);
  // The first stored pixel, 255, 0, 0 in B, G, R order, is blue and belongs to the bottom row, so
  // it appears here as 0, 0, 255 after the two top pixels.
  const std::vector<std::uint8_t> want = {255, 0, 0, 255, 255, 255, /* bottom */ 0, 0, 255, 0, 255, 0};
  EXPECT_EQ(image->pixels, want);
}

TEST(ImageCodec, BadInputIsAnErrorWithItsReason) {
  auto png = *encode_png(pattern(4, 4, 3));
  struct Case { std::string name; std::vector<std::uint8_t> bytes; std::string error_start; };
  // The truncated case keeps 40 bytes: the signature and header chunk fill 33, so the next chunk's
  // 8-byte length and type are cut short.
  std::vector<Case> cases = {
      {"empty", {}, "unknown picture format"},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "unknown picture format"},
      {"truncated", {png.begin(), png.begin() + 40}, "corrupt picture"},
  };
  // A valid header that claims 9000 x 9000 pixels: refused before decoding.
  auto huge = png;
  // Width and height are big-endian at bytes 16 and 20, and 0x2328 is 9000. The chunk's checksum
  // is left as it was, yet the size must be the reported reason.
  huge[16] = 0; huge[17] = 0; huge[18] = 0x23; huge[19] = 0x28;
  huge[20] = 0; huge[21] = 0; huge[22] = 0x23; huge[23] = 0x28;
  cases.push_back({"huge", huge, "picture is 9000 x 9000, larger than the limit"});
  // A data chunk that claims 2 GB in a file of a few dozen bytes.
  auto long_chunk = png;
  // Keeps the 8-byte signature and the 25-byte header chunk, plus room for one chunk's length and
  // type with no data behind them.
  long_chunk.resize(33 + 8);
  const std::uint8_t idat[] = {0x80, 0, 0, 0, 'I', 'D', 'A', 'T'};
  std::copy(std::begin(idat), std::end(idat), long_chunk.begin() + 33);
  cases.push_back({"chunk past the end", long_chunk, "corrupt picture: a PNG chunk runs past the end"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = decode(span_of(c.bytes));
    ASSERT_FALSE(image);
    // Searching from position 0 backwards makes this a test of the beginning only, so the decoder
    // may add details after the expected words.
    EXPECT_EQ(image.error().rfind(c.error_start, 0), 0u) << image.error();
  }
  EXPECT_FALSE(decode(span_of(png), DecodeLimits{.max_side = 3}));
  EXPECT_FALSE(encode_png(Image{}));
  auto wrong = pattern(2, 2, 4);
  // Leaves 15 bytes where 2 x 2 x 4 needs 16; the encoder must compare the buffer with the size
  // before reading it.
  wrong.pixels.pop_back();
  EXPECT_FALSE(encode_png(wrong));
}

TEST(ImageCodec, LoadNamesTheFile) {
  bv_base::testing::TempDir dir("image_codec");
  const auto path = dir.path() / "pic.png";
  const auto png = *encode_png(pattern(3, 2, 4));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  EXPECT_EQ(*load(path), pattern(3, 2, 4));
  const auto missing = load(dir.path() / "none.png");
  ASSERT_FALSE(missing);
  // The message starts with a path in a temporary folder, so only the file name and the separator
  // after it are looked for.
  EXPECT_NE(missing.error().find("none.png: "), std::string::npos);
}

}  // namespace
}  // namespace bv_assets::image
