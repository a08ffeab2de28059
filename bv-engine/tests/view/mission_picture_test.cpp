// Mission pictures: the mission path rules, the gamma-correct shrink, a picture of one of the
// program's own maps rendered on the headless device, and pictures of several maps drawn in turn
// in one studio.
#include "bv_engine/view/mission_picture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include <bv_assets/image/codec.hpp>
#include <bv_base/testing/temp_dir.hpp>
#include <bv_render/render/shrink.hpp>
#include <bv_render/testing/headless.hpp>

namespace {

namespace mp = bv_engine::mission_picture;
namespace fs = std::filesystem;

const fs::path kAssets = fs::path(BV_SOURCE_DIR) / "assets";

TEST(MissionPicture, MissionPathsStayInTheAssetTree) {
  const fs::path root = "/t";
  const struct {
    const char* mission;
    std::optional<fs::path> file;
  } cases[] = {{"missions/bv1_1.ron", root / "missions/bv1_1.ron"},
               {"BV1_1", root / "missions/bv1_1.ron"},
               {"missions\\bv1_1.ron", root / "missions/bv1_1.ron"},
               {"../secret.ron", std::nullopt},
               {"missions/../../x.ron", std::nullopt},
               {"c:/x.ron", std::nullopt},
               {"..", std::nullopt},
               {"a/b", std::nullopt}};
  for (const auto& c : cases) {
    const auto file = mp::mission_file(root, c.mission);
    if (c.file) {
      ASSERT_TRUE(file) << c.mission << ": " << file.error();
      EXPECT_EQ(*file, *c.file) << c.mission;
    } else {
      EXPECT_FALSE(file) << c.mission;
    }
  }
}

TEST(MissionPicture, DownscaleAveragesInLinearLight) {
  // Two black and two white pixels give 255 x 0.5^(1/2.2), not 128.
  const std::vector<std::uint8_t> block{0, 0, 0, 9, 255, 255, 255, 9, 255, 255, 255, 9, 0, 0, 0, 9};
  EXPECT_EQ(mp::downscale(block, 2, 2, 2), (std::vector<std::uint8_t>{186, 186, 186, 255}));
  // 5 x 3 by 2: 2 x 1, the last column and row left out.
  std::vector<std::uint8_t> odd(5 * 3 * 4, 0);
  for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = (i / 4) % 5 == 4 || i / 20 == 2 ? 255 : 40;
  EXPECT_EQ(mp::downscale(odd, 5, 3, 2), (std::vector<std::uint8_t>{40, 40, 40, 255, 40, 40, 40, 255}));
}

// Rows are shrunk in bands side by side: a picture of more output rows than bands, and of
// fewer, gets every row from its own block, none missed or written twice.
TEST(MissionPicture, DownscaleGivesEveryRowItsOwnBlock) {
  for (const std::uint32_t rows : {1u, 5u, 16u, 37u}) {
    const std::uint32_t width = 6, height = rows * 2;
    std::vector<std::uint8_t> picture(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(5 * (i / (width * 4 * 2)) + 1);
    const auto out = mp::downscale(picture, width, height, 2);
    ASSERT_EQ(out.size(), std::size_t{3} * rows * 4);
    for (std::uint32_t y = 0; y < rows; ++y) {
      for (std::uint32_t x = 0; x < 3; ++x) {
        const std::size_t at = (std::size_t{y} * 3 + x) * 4;
        const auto level = static_cast<std::uint8_t>(5 * y + 1);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + at, out.begin() + at + 4),
                  (std::vector<std::uint8_t>{level, level, level, 255}))
            << rows << " rows, row " << y << " column " << x;
      }
    }
  }
}

TEST(MissionPicture, DownscaleEqualsTheFormulaForEveryMixOfTwoLevels) {
  // Each channel is round(255 x m^0.45454544) of the block's mean m of (v / 255)^2.2, to the bit:
  // blocks of one pixel of level a and three of level b, for every pair of levels.
  const auto linear = [](int v) { return std::pow(static_cast<float>(v) / 255.0f, 2.2f); };
  const auto formula = [](float mean) {
    return static_cast<std::uint8_t>(std::clamp(std::round(255.0f * std::pow(mean, 0.45454544f)), 0.0f, 255.0f));
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const auto x = static_cast<std::uint8_t>(a), y = static_cast<std::uint8_t>(b);
      const std::vector<std::uint8_t> block{x, x, x, 0, y, y, y, 0, y, y, y, 0, y, y, y, 0};
      const float mean = (((0.0f + linear(a)) + linear(b)) + linear(b) + linear(b)) / 4.0f;
      const auto out = mp::downscale(block, 2, 2, 2);
      ASSERT_EQ(out, (std::vector<std::uint8_t>{formula(mean), formula(mean), formula(mean), 255})) << a << " " << b;
    }
  }
}

// The studio shrinks a supersampled frame on the GPU; `downscale` is the reference. Pictures
// stored as sRGB bytes, shrunk by 2 and 3 with partial last blocks: every pair of levels (one
// pixel of one, three of the other), and scattered bytes.
TEST(MissionPicture, TheGpuShrinkGivesTheDownscalePixels) {
  namespace gpu = bv_render::gpu;
  auto made = bv_render::testing::headless_gpu();
  ASSERT_TRUE(made) << made.error();
  gpu::Device& device = *made->device;
  const auto shrunk_on_gpu = [&](const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t factor) -> std::vector<std::uint8_t> {
    auto source = gpu::render_target(device, "frame", width, height, gpu::TextureFormat::rgba8_unorm_srgb);
    auto target = gpu::render_target(device, "picture", width / factor, height / factor, gpu::TextureFormat::rgba8_unorm);
    auto shrink = bv_render::render::shrink::GammaShrink::create(device, factor);
    EXPECT_TRUE(source && target && shrink);
    if (!source || !target || !shrink) return {};
    EXPECT_TRUE(device.write_texture(*source, 0, 0, rgba));
    const auto drawn = shrink->draw(device, *source, *target);
    EXPECT_TRUE(drawn) << drawn.error();
    device.submit();
    auto pixels = gpu::read_rgba(device, *target, width / factor, height / factor);
    EXPECT_TRUE(pixels) << pixels.error();
    return pixels ? *pixels : std::vector<std::uint8_t>{};
  };

  // Level a at the top left of block (a, b), b in the other three places; alpha is ignored.
  std::vector<std::uint8_t> pairs(std::size_t{513} * 513 * 4, 7);
  for (std::uint32_t y = 0; y < 512; ++y) {
    for (std::uint32_t x = 0; x < 512; ++x) {
      const auto level = static_cast<std::uint8_t>(x % 2 == 0 && y % 2 == 0 ? x / 2 : y / 2);
      const std::size_t at = (std::size_t{y} * 513 + x) * 4;
      pairs[at] = level;
      pairs[at + 1] = static_cast<std::uint8_t>(255 - level);
      pairs[at + 2] = static_cast<std::uint8_t>(level ^ 0x5A);
    }
  }
  EXPECT_EQ(shrunk_on_gpu(pairs, 513, 513, 2), mp::downscale(pairs, 513, 513, 2));

  std::vector<std::uint8_t> scattered(std::size_t{302} * 97 * 4);
  std::uint32_t state = 12345;
  for (auto& b : scattered) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  for (const std::uint32_t factor : {2u, 3u}) {
    EXPECT_EQ(shrunk_on_gpu(scattered, 302, 97, factor), mp::downscale(scattered, 302, 97, factor)) << factor;
  }
  EXPECT_FALSE(bv_render::render::shrink::GammaShrink::create(device, 5));
}

TEST(MissionPicture, RendersAnOwnMapAndRefusesOversizedPictures) {
  bv_base::testing::TempDir dir("mission-picture");
  auto pictures = mp::Pictures::create(kAssets, "bv1_5", true, 1.0f, 9);
  ASSERT_TRUE(pictures) << pictures.error();
  EXPECT_EQ(pictures->supersample(), mp::kMaxSupersample);
  EXPECT_GT(pictures->pad_instances(), 0u);
  // From above the spawn point towards the map's centre, as the map pictures look.
  const auto pose = bv_render::gpu::initial_camera(pictures->spawn());
  const mp::Camera camera{{pose[0], pose[1], pose[2]}, pose[3] * 57.29578f, pose[4] * 57.29578f, 60.0f};
  ASSERT_TRUE(pictures->render(dir / "out/bv1_5.png", camera, 96, 40));
  const auto png = bv_assets::image::load(dir / "out/bv1_5.png");
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->width, 96u);
  EXPECT_EQ(png->height, 40u);
  EXPECT_EQ(png->channels, 3);
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 2 < png->pixels.size(); i += 3) {
    colours.insert(png->pixels[i] << 16 | png->pixels[i + 1] << 8 | png->pixels[i + 2]);
  }
  EXPECT_GT(colours.size(), 16u) << "a blank picture";

  const auto big = pictures->render(dir / "big.png", camera, mp::kMaxSide + 1, 8);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "picture 4097 x 8 is larger than the limit of 4096 x 4096");
  EXPECT_FALSE(fs::exists(dir / "big.png"));

  const auto missing = mp::Pictures::create(kAssets, "nosuchmap", true, 1.0f, 1);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("nosuchmap.ron"), std::string::npos) << missing.error();
}

// Each map's picture drawn in a studio that drew another map before, and again after a third
// drawing on another thread, has the pixels of the picture drawn in a studio of its own: no
// terrain, sky, shape or light of one map stays on the renderer for the next, and the device
// moves between threads.
TEST(MissionPicture, AStudioDrawsEachMapAsAStudioOfItsOwnDoes) {
  bv_base::testing::TempDir dir("mission-picture-studio");
  const auto camera_of = [](const mp::Pictures& p) {
    const auto pose = bv_render::gpu::initial_camera(p.spawn());
    return mp::Camera{{pose[0], pose[1], pose[2]}, pose[3] * 57.29578f, pose[4] * 57.29578f, 60.0f};
  };
  const auto pixels = [&](const fs::path& file) {
    const auto png = bv_assets::image::load(file);
    EXPECT_TRUE(png) << png.error();
    return png ? png->pixels : std::vector<std::uint8_t>{};
  };
  const char* maps[] = {"bv1_5", "bv4_1"};
  std::vector<std::vector<std::uint8_t>> alone;
  for (const char* map : maps) {
    auto own = mp::Pictures::create(kAssets, map, true, 1.0f, 2);
    ASSERT_TRUE(own) << own.error();
    const fs::path out = dir / fmt::format("alone-{}.png", map);
    ASSERT_TRUE(own->render(out, camera_of(*own), 64, 24));
    alone.push_back(pixels(out));
    EXPECT_FALSE(alone.back().empty());
  }
  EXPECT_NE(alone[0], alone[1]);

  auto studio = mp::Studio::open();
  ASSERT_TRUE(studio) << studio.error();
  std::vector<mp::Pictures> shared;
  for (std::size_t i = 0; i < std::size(maps); ++i) {
    auto made = mp::Pictures::create(**studio, kAssets, maps[i], true, 1.0f, 2);
    ASSERT_TRUE(made) << made.error();
    const fs::path out = dir / fmt::format("shared-{}.png", maps[i]);
    ASSERT_TRUE(made->render(out, camera_of(*made), 64, 24));
    EXPECT_EQ(pixels(out), alone[i]) << maps[i];
    shared.push_back(std::move(*made));
  }
  (*studio)->release();
  std::thread([&] {
    const fs::path out = dir / "again-bv1_5.png";
    const auto drawn = shared[0].render(out, camera_of(shared[0]), 64, 24);
    EXPECT_TRUE(drawn) << drawn.error();
    EXPECT_EQ(pixels(out), alone[0]);
    (*studio)->release();
  }).join();
}

}  // namespace
