/*
 * Checks the mip chain and its byte encoding on the CPU, then checks that uploaded textures read
 * back from GL with the expected bytes. A chain is one flat byte vector, level 0 first and four
 * bytes a texel, so the tests cut levels out of it by offset. The encoding tests compare the
 * threshold tables with rounding formulas written out here. The GL tests share a fixture that
 * makes a headless device for each test, and the power-of-two one takes its expected bytes from
 * the CPU chain, so a chain error should be looked for in the CPU tests first.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "bv_render/render/upload.hpp"
#include "bv_render/testing/headless.hpp"

namespace {

namespace upload = bv_render::render::upload;
using bv_render::gpu::TextureFormat;

std::vector<std::uint8_t> uniform_layer(std::uint32_t size, std::uint8_t v) {
  return std::vector<std::uint8_t>(std::size_t{size} * size * 4, v);
}

// Two texels of 0 and two of 1 average to 0.5 in linear light. Encoded, 0.5 to the power
// 0.45454544 is 0.7297, times 255 gives 186. Alpha skips the curve: 127.5 rounds to 128, as do all
// four channels in the linear chain.
TEST(MipChain, AveragesInLinearLightForSrgb) {
  // 2 x 2 black and white checker in every channel.
  const std::vector<std::uint8_t> checker = {0,   0,   0,   0,   255, 255, 255, 255,
                                             255, 255, 255, 255, 0,   0,   0,   0};
  const auto srgb = upload::mip_chain(checker, 2, true);
  const auto linear = upload::mip_chain(checker, 2, false);
  // 16 bytes of level 0 plus one 4-byte texel. This has to stop the test on failure, because the
  // iterators below reach 16 bytes in.
  ASSERT_EQ(srgb.size(), 20u);
  EXPECT_EQ(std::vector<std::uint8_t>(srgb.begin(), srgb.begin() + 16), checker);
  EXPECT_EQ(std::vector<std::uint8_t>(srgb.begin() + 16, srgb.end()),
            (std::vector<std::uint8_t>{186, 186, 186, 128}));
  EXPECT_EQ(std::vector<std::uint8_t>(linear.begin() + 16, linear.end()),
            (std::vector<std::uint8_t>{128, 128, 128, 128}));
}

TEST(MipChain, LevelSizesAndUniformLayers) {
  struct Case {
    std::uint32_t size;
    std::size_t bytes;  // the whole chain
  };
  // 8: 8,4,2,1; 6: 6,3,1 (the odd row and column are dropped); 1: level 0 only.
  const Case cases[] = {{8, (64 + 16 + 4 + 1) * 4}, {6, (36 + 9 + 1) * 4}, {1, 4}};
  for (const Case& c : cases) {
    for (bool srgb : {false, true}) {
      for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{255}, std::uint8_t{77}}) {
        const auto chain = upload::mip_chain(uniform_layer(c.size, v), c.size, srgb);
        ASSERT_EQ(chain.size(), c.bytes) << "size " << c.size;
        for (std::uint8_t b : chain) ASSERT_EQ(b, v) << "size " << c.size << " srgb " << srgb;
      }
    }
  }
}

TEST(ByteThresholds, EncodeMatchesTheEncodingFunction) {
  const auto& tables = upload::mip_tables();
  for (bool srgb : {false, true}) {
    const auto& pair = tables.for_format(srgb);
    // Minus infinity lets negative input still reach byte 0.
    EXPECT_EQ(pair.thresholds.at[0], -std::numeric_limits<float>::infinity());
    // Every byte decodes and encodes back to itself; the edges of 0..1 hold.
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(pair.thresholds.encode(pair.decode[static_cast<std::size_t>(i)]), i) << srgb;
    }
    EXPECT_EQ(pair.thresholds.encode(1.5f), 255);
    EXPECT_EQ(pair.thresholds.encode(-0.1f), 0);
    // NaN has to give a definite byte too, and that byte is 0.
    EXPECT_EQ(pair.thresholds.encode(std::numeric_limits<float>::quiet_NaN()), 0);
  }
  // Each threshold is the first float that reaches its byte: the float below it does not.
  const auto& linear = tables.linear.thresholds;
  // Starts at 1 because entry 0 is minus infinity and has no rounding edge.
  for (int i = 1; i < 256; ++i) {
    const float t = linear.at[static_cast<std::size_t>(i)];
    EXPECT_GE(std::round(t * 255.0f), i);
    EXPECT_LT(std::round(std::nextafter(t, 0.0f) * 255.0f), i);
  }
}

// The bucketed lookup gives the encoding functions' own bytes: every 251st float pattern of 0..1
// and the floats on either side of each threshold, against the rounded curves written out here.
TEST(ByteThresholds, EncodeIsTheRoundedCurveOverTheWholeRange) {
  const auto& tables = upload::mip_tables();
  const auto linear = [](float x) { return std::clamp(std::round(x * 255.0f), 0.0f, 255.0f); };
  const auto gamma = [](float x) { return std::clamp(std::round(std::pow(x, 0.45454544f) * 255.0f), 0.0f, 255.0f); };
  for (bool srgb : {false, true}) {
    const auto& thresholds = tables.for_format(srgb).thresholds;
    const auto expected = [&](float x) { return static_cast<int>(srgb ? gamma(x) : linear(x)); };
    std::vector<float> probes;
    // Non-negative floats sort like their bit patterns, so this walks from 0 up towards 1.0f
    // (0x3F800000) in about 4.2 million steps, densest near 0. The stride stops 31 patterns short
    // of 1.0f, which is why that value is added by hand below.
    for (std::uint32_t bits = 0; bits <= 0x3F800000u; bits += 251) probes.push_back(std::bit_cast<float>(bits));
    for (std::size_t i = 1; i < 256; ++i) {
      const float t = thresholds.at[i];
      if (t > 1.0f) continue;
      probes.push_back(t);
      probes.push_back(std::nextafter(t, 0.0f));
    }
    probes.push_back(1.0f);
    // Negative zero has its sign bit set, so the loop over patterns misses it; it must still
    // encode as 0.
    probes.push_back(-0.0f);
    // ASSERT rather than EXPECT, so a broken table reports one mismatch and not millions.
    for (const float x : probes) ASSERT_EQ(thresholds.encode(x), expected(x)) << "srgb " << srgb << " x " << x;
  }
}

TEST(SrgbToLinear, ClampsAndCurves) {
  EXPECT_EQ(bv_render::srgb_to_linear(-1.0f), 0.0f);
  EXPECT_EQ(bv_render::srgb_to_linear(2.0f), 1.0f);
  EXPECT_EQ(bv_render::srgb_to_linear(0.04045f), 0.04045f / 12.92f);
  // This is the piecewise sRGB curve, not the plain power used for the mip bytes: 0.5 to the power
  // 2.2 is about 0.2176 and would fail here.
  EXPECT_NEAR(bv_render::srgb_to_linear(0.5f), 0.21404f, 1e-5f);
}

class UploadOnGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    auto g = bv_render::testing::headless_gpu();
    // A fatal failure in SetUp makes gtest skip the test body, so the bodies can use gpu_ without
    // checking it.
    ASSERT_TRUE(g) << g.error();
    gpu_ = std::move(*g);
  }
  // Level `level` of layer 0, read straight from GL.
  std::vector<std::uint8_t> level_bytes(const bv_render::gpu::Texture& t, std::uint32_t level) {
    // GL calls act on the context current on this thread.
    gpu_.device->make_current();
    // Takes the texture as square. The shift can reach 0, while a GL level is at least one texel
    // wide.
    const std::size_t s = std::max(t.width() >> level, 1u);
    // GL returns every layer of an array texture in one call, so the buffer needs room for all of
    // them; layer 0 comes first and the resize below keeps just that.
    std::vector<std::uint8_t> out(s * s * 4 * t.layers());
    glGetTextureImage(t.gl_name(), static_cast<GLint>(level), GL_RGBA, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(out.size()), out.data());
    out.resize(s * s * 4);
    return out;
  }
  // Outlives the textures, which are locals of the test bodies.
  bv_render::gpu::Gpu gpu_;
};

TEST_F(UploadOnGpu, PowerOfTwoSizesGetTheirWholeChain) {
  std::vector<std::uint8_t> data(8 * 8 * 4);
  // 7 is odd, so the 256 products modulo 256 are all different and a misplaced byte shows up.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  auto tex = upload::texture(*gpu_.device, 8, 1, TextureFormat::rgba8_unorm_srgb, data);
  ASSERT_TRUE(tex) << tex.error();
  EXPECT_EQ(tex->mip_levels(), 4u);
  EXPECT_EQ(tex->dimension(), bv_render::gpu::TextureDimension::d2);
  const auto chain = upload::mip_chain(data, 8, true);
  EXPECT_EQ(level_bytes(*tex, 0), std::vector<std::uint8_t>(chain.begin(), chain.begin() + 256));
  EXPECT_EQ(level_bytes(*tex, 3), std::vector<std::uint8_t>(chain.end() - 4, chain.end()));
}

TEST_F(UploadOnGpu, OtherSizesUploadOneLevelUnchanged) {
  // 1 is a power of two, but its chain is level 0 alone; 3 is not one and gets no smaller levels.
  for (std::uint32_t size : {1u, 3u}) {
    const auto data = uniform_layer(size, 9);
    auto tex = upload::texture(*gpu_.device, size, 2, TextureFormat::rgba8_unorm,
                               std::vector<std::uint8_t>(data.size() * 2, 9));
    ASSERT_TRUE(tex) << tex.error();
    EXPECT_EQ(tex->mip_levels(), 1u);
    EXPECT_EQ(tex->dimension(), bv_render::gpu::TextureDimension::d2_array);
    EXPECT_EQ(level_bytes(*tex, 0), data);
  }
  // A 4 x 4 layer needs 64 bytes and this one brings 36.
  EXPECT_FALSE(upload::texture(*gpu_.device, 4, 1, TextureFormat::rgba8_unorm, uniform_layer(3, 0)))
      << "short data is refused";
}

TEST_F(UploadOnGpu, LayersTextureHasTenLevels) {
  auto tex = upload::layers_texture(*gpu_.device,
                                    {bv_render::textures::flat_normal(), bv_render::textures::flat_normal()},
                                    TextureFormat::rgba8_unorm);
  ASSERT_TRUE(tex) << tex.error();
  EXPECT_EQ(tex->mip_levels(), 10u);
  EXPECT_EQ(tex->layers(), 2u);
  // Level 9 must be a single texel for four bytes to match, and averaging equal normals leaves
  // them unchanged.
  EXPECT_EQ(level_bytes(*tex, 9), (std::vector<std::uint8_t>{128, 128, 255, 255}));
  // An empty list of layers is an error, not a texture without layers.
  EXPECT_FALSE(upload::layers_texture(*gpu_.device, {}, TextureFormat::rgba8_unorm));
}

}  // namespace
