/*
 * Checks the menu's fonts, logo and art pictures from definition to uploaded texture. The theme
 * cases compare font definitions with the GUI's defaults and step through passes, since installed
 * fonts take effect one pass later. The logo and art cases hand a FakeGui to the loaders and read
 * back from its loaded list the name, pixels and options of the upload, and whether the texture is
 * still held. The art cases build a small picture tree in a temporary directory with write_png and
 * then look it up by art key. The blur cases work on images in memory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "bv_assets/image/codec.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_menu/art.hpp"
#include "bv_menu/logo.hpp"
#include "bv_menu/theme.hpp"
#include "fake_gui.hpp"

namespace {

using bv_menu::backend::Art;
using bv_menu::backend::TallyKind;
using bv_menu::testing::FakeGui;

TEST(Theme, FamiliesPutTheProgramsFaceBeforeTheGuiDefaults) {
  const auto defs = bv_menu::theme::font_definitions();
  const auto defaults = bv_gui::uifont::FontDefinitions::defaults();
  // A reference into the map held by defaults, so defaults has to stay a named local that outlives
  // it.
  const auto& fallback = defaults.families.at(bv_gui::uifont::kProportional);
  struct Case {
    const char* family;
    const char* data;
    const std::byte* face;
  };
  const Case cases[] = {{"bv-game", "bv-regular", bv_gui::uifont::ui_font().medium.data.data()},
                        {"bv-heading", "bv-bold", bv_gui::uifont::ui_font().bold.data.data()},
                        {"bv-display", "bv-display", bv_gui::uifont::heading_face().data.data()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    // The expected list starts with the program's own face and continues with the proportional
    // fallbacks in unchanged order, so glyphs missing from the first face are looked for in the
    // GUI's fonts.
    std::vector<std::string> want{c.data};
    want.insert(want.end(), fallback.begin(), fallback.end());
    EXPECT_EQ(defs.families.at(c.family), want);
    // Compares addresses, not contents: the definition has to refer to the very bytes of the
    // built-in face. Two faces swapped between families would fail here even if the names were
    // right.
    EXPECT_EQ(defs.font_data.at(c.data).bytes.data(), c.face);
    EXPECT_EQ(defs.font_data.at(c.data).scale, 1.0f);
  }
  // The GUI's own definitions are kept.
  EXPECT_EQ(defs.families.at(bv_gui::uifont::kProportional), fallback);
}

// Fonts requested during a pass can't be used in that same pass. ensure stays false after
// install_fonts until another begin_pass, so a caller has to be ready for at least one pass
// without them.
TEST(Theme, InstalledFontsAreThereFromTheNextPass) {
  FakeGui gui;
  gui.begin_pass();
  EXPECT_FALSE(bv_menu::theme::ensure(gui));
  bv_menu::theme::install_fonts(gui);
  EXPECT_FALSE(bv_menu::theme::ensure(gui));  // still this pass's fonts
  gui.begin_pass();
  EXPECT_TRUE(bv_menu::theme::ensure(gui));
}

TEST(Theme, GuiFontSizeGivesCapitalsOfTheNominalSize) {
  for (const auto* face : {&bv_gui::uifont::heading_face(), &bv_gui::uifont::ui_font().bold}) {
    // The nominal size fixes the height of the capitals, not the em. For 20 the capitals are 0.62
    // x 20 = 12.4 high, and the em is that height divided by the face's own cap_per_em, so faces
    // with different proportions look equally tall.
    const float em = bv_menu::theme::gui_font_size(20.0f, *face);
    EXPECT_FLOAT_EQ(em * face->cap_per_em(), 0.62f * 20.0f);
  }
}

TEST(Logo, EmbeddedPictureDecodesOnce) {
  const auto& logo = bv_menu::logo::decoded();
  // Equal addresses show that both calls return one shared object, so callers may keep the
  // reference and the decoding isn't repeated.
  EXPECT_EQ(&bv_menu::logo::decoded(), &logo);
  EXPECT_EQ(logo.channels, 4);
  EXPECT_EQ(logo.width, 1200u);
  EXPECT_EQ(logo.height, 296u);
}

TEST(Logo, SizesAndTheKeptTexture) {
  const auto& logo = bv_menu::logo::decoded();
  struct Case {
    std::uint32_t asked, width, height;
  };
  // The height asked for is held to 1..296, the stored height, so the logo is never enlarged. The
  // width keeps the 1200:296 proportion, rounded: 68 gives 68 x 1200 / 296 = 275.7, so 276, and 1
  // gives 4.05, so 4.
  const Case cases[] = {{0, 4, 1}, {1, 4, 1}, {68, 276, 68}, {296, 1200, 296}, {297, 1200, 296}, {5000, 1200, 296}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    // A fresh GUI for each case makes entry 0 the upload of this case.
    FakeGui gui;
    const auto tex = bv_menu::logo::texture(gui, c.asked);
    ASSERT_EQ(gui.loaded.size(), 1u);
    EXPECT_EQ(gui.loaded[0].name, "bv-logo");
    EXPECT_EQ(gui.loaded[0].image.width, c.width);
    EXPECT_EQ(gui.loaded[0].image.height, c.height);
    EXPECT_EQ(tex.size, (std::array<std::uint32_t, 2>{c.width, c.height}));
  }
  // At its stored size the picture is unchanged.
  FakeGui gui;
  // The returned handle is dropped on purpose: the next call can find the texture alive only
  // because the logo code keeps it.
  bv_menu::logo::texture(gui, 296);
  EXPECT_EQ(gui.loaded[0].image, logo);
  // The same height again: no new texture. Alternating heights: made afresh each time.
  EXPECT_EQ(bv_menu::logo::texture(gui, 296).id, 1u);  // the texture made first
  EXPECT_EQ(gui.loaded.size(), 1u);
  // The uploads are now 296, 40, 296, 40. Returning to 296 needs a third one because making the 40
  // replaced the kept texture, which is why entry 0 has expired while entry 3 is still held.
  bv_menu::logo::texture(gui, 40);
  bv_menu::logo::texture(gui, 296);
  bv_menu::logo::texture(gui, 40);
  EXPECT_EQ(gui.loaded.size(), 4u);
  EXPECT_TRUE(gui.loaded[0].alive.expired());  // only the latest height is kept
  EXPECT_FALSE(gui.loaded[3].alive.expired());
}

TEST(Art, PathsOfEveryKey) {
  struct Case {
    Art art;
    const char* path;
    const char* debug;
  };
  // Mission and MissionBackdrop read the same file, but their debug texts differ. That matters
  // because load_art builds the texture name from the debug text, so the sharp and the blurred
  // picture get different names.
  const Case cases[] = {
      {{Art::Mission{"arena01"}}, "missions/arena01.png", "Mission(\"arena01\")"},
      {{Art::Slide{3}}, "ui/backgrounds/marquee3.png", "Slide(3)"},
      {{Art::SlideBackdrop{}}, "ui/backgrounds/marqueebackground.png", "SlideBackdrop"},
      {{Art::TallyIcon{TallyKind::Bronze}}, "ui/icons/bronzebothead.png", "TallyIcon(Bronze)"},
      {{Art::TallyIcon{TallyKind::Silver}}, "ui/icons/silverbothead.png", "TallyIcon(Silver)"},
      {{Art::TallyIcon{TallyKind::Gold}}, "ui/icons/goldbothead.png", "TallyIcon(Gold)"},
      {{Art::TallyIcon{TallyKind::Brain}}, "ui/icons/brainicon.png", "TallyIcon(Brain)"},
      {{Art::Life{}}, "ui/icons/lives.png", "Life"},
      {{Art::MissionBackdrop{"arena01"}}, "missions/arena01.png", "MissionBackdrop(\"arena01\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bv_menu::art::art_path(c.art), c.path);
    EXPECT_EQ(bv_menu::backend::debug_text(c.art), c.debug);
  }
}

// Writes a picture for the art cases, creating its folders first because an ofstream doesn't. The
// results of blank and encode_png are dereferenced unchecked, so pass sizes and channel counts
// they accept. The stream is a temporary, so the file is flushed and closed before the function
// returns.
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, std::uint8_t channels = 3) {
  std::filesystem::create_directories(path.parent_path());
  auto image = *bv_assets::image::Image::blank(width, height, channels);
  for (std::size_t i = 0; i < image.pixels.size(); i += 97) image.pixels[i] = 200;  // some detail, cheap to pack
  const auto png = bv_assets::image::encode_png(image);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

TEST(Art, TutorialNeedsAllEightSlidesInAnyLetterCase) {
  bv_base::testing::TempDir root("menu-art");
  // Seven of the eight slides aren't enough. The eighth is then written as MarQuee8.PNG, which on
  // a case-sensitive file system is found only if the lookup ignores case.
  for (int n = 1; n <= 7; ++n) write_png(root / fmt::format("ui/backgrounds/marquee{}.png", n), 2, 2);
  EXPECT_FALSE(bv_menu::art::tutorial_available(root.path()));
  write_png(root / "ui/backgrounds/MarQuee8.PNG", 2, 2);
  EXPECT_TRUE(bv_menu::art::tutorial_available(root.path()));
}

TEST(Art, LoadsPicturesAsRgba) {
  bv_base::testing::TempDir root("menu-art");
  write_png(root / "ui/icons/Lives.png", 3, 2, 3);
  const auto rgba = bv_menu::art::load_rgba(root.path(), "ui/icons/lives.png");
  ASSERT_TRUE(rgba);
  EXPECT_EQ(rgba->channels, 4);
  EXPECT_EQ(rgba->width, 3u);
  // Byte 3 is the alpha of the first pixel. The file has three channels, so alpha has to be filled
  // in as opaque.
  EXPECT_EQ(rgba->pixels[3], 255);
  // Missing, undecodable, or outside the tree: no picture.
  std::ofstream(root / "broken.png") << "not a picture";
  // A real, decodable picture just outside the root: the two paths that climb to it must fail
  // because they leave the tree, not because nothing is there.
  write_png(root.path().parent_path() / "outside-menu-art.png", 1, 1);
  for (const char* rel : {"ui/icons/nothing.png", "broken.png", "../outside-menu-art.png", "ui/../../outside-menu-art.png"}) {
    SCOPED_TRACE(rel);
    EXPECT_FALSE(bv_menu::art::load_rgba(root.path(), rel));
  }
  // The file lies beside the temporary directory rather than in it, so it is removed by hand.
  std::filesystem::remove(root.path().parent_path() / "outside-menu-art.png");
}

TEST(Art, LargeSlidesAreReducedOtherPicturesKeepTheirSize) {
  bv_base::testing::TempDir root("menu-art");
  write_png(root / "ui/backgrounds/marquee2.png", 3200, 1800);
  write_png(root / "ui/backgrounds/marqueebackground.png", 400, 1300);
  write_png(root / "missions/big.png", 3200, 1800);
  write_png(root / "ui/backgrounds/marquee4.png", 1600, 1200);
  struct Case {
    Art art;
    std::uint32_t width, height;
  };
  // Slides and their backdrop are fitted into 1600 x 1200 with proportions kept: 3200 x 1800 is
  // halved, and 400 x 1300 is limited by its height, giving 400 x 1200 / 1300 = 369. A picture of
  // exactly 1600 x 1200 stays as it is. A mission picture isn't reduced, while its backdrop comes
  // out 640 wide.
  const Case cases[] = {{{Art::Slide{2}}, 1600, 900},
                        {{Art::SlideBackdrop{}}, 369, 1200},
                        {{Art::Mission{"big"}}, 3200, 1800},
                        {{Art::MissionBackdrop{"big"}}, 640, 360},
                        {{Art::Slide{4}}, 1600, 1200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(bv_menu::backend::debug_text(c.art));
    FakeGui gui;
    const auto tex = bv_menu::art::load_art(gui, root.path(), c.art);
    ASSERT_TRUE(tex);
    ASSERT_EQ(gui.loaded.size(), 1u);
    EXPECT_EQ(gui.loaded[0].name, "bv-art:" + bv_menu::backend::debug_text(c.art));
    EXPECT_EQ(gui.loaded[0].image.width, c.width);
    EXPECT_EQ(gui.loaded[0].image.height, c.height);
    EXPECT_EQ(gui.loaded[0].options, (bv_menu::TextureOptions{bv_menu::TextureFilter::linear, bv_menu::TextureFilter::linear,
                                                              bv_menu::TextureWrap::clamp_to_edge}));
  }
  FakeGui gui;
  EXPECT_FALSE(bv_menu::art::load_art(gui, root.path(), Art{Art::Slide{5}}));
  // The name yields missions/../missions/big.png, which would resolve to the file written above,
  // inside the tree. It is refused all the same, so a parent step in a name is enough for a
  // refusal.
  EXPECT_FALSE(bv_menu::art::load_art(gui, root.path(), Art{Art::Mission{"../missions/big"}}));
  EXPECT_FALSE(bv_menu::art::load_art(gui, root.path(), Art{Art::MissionBackdrop{"../missions/big"}}));
  EXPECT_TRUE(gui.loaded.empty());
}

// A picture of the backdrop area's proportions: 640 texels stand for 1352 points, so the
// outer ring's 28 points are 13.3 texels.
TEST(Art, BackdropBlurSpreadsAnEdgeOverTheOuterRingAndKeepsFlatColour) {
  using bv_assets::image::Image;
  // At 400 wide the picture is below the 640 limit and keeps its size. The input alpha is 128 but
  // the result has to be 255, and the colours may be off by 1 from rounding.
  Image flat = *Image::blank(400, 300, 4);
  for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
    flat.pixels[i] = 90, flat.pixels[i + 1] = 120, flat.pixels[i + 2] = 200, flat.pixels[i + 3] = 128;
  }
  const Image flat_blur = bv_menu::art::backdrop_blur(flat);
  ASSERT_EQ(flat_blur.width, 400u);
  for (std::size_t i = 0; i < flat_blur.pixels.size(); i += 4) {
    ASSERT_NEAR(flat_blur.pixels[i], 90, 1) << i;
    ASSERT_NEAR(flat_blur.pixels[i + 2], 200, 1) << i;
    ASSERT_EQ(flat_blur.pixels[i + 3], 255) << "opaque";
  }

  // Reduction to 640 wide halves the picture, so the edge at x 640 lands at x 320. With a reach of
  // 13.3 texels, the ramp covers about 307 to 333, which gives the limits tested below.
  Image edge = *Image::blank(1280, 612, 4);  // black left half, white right half
  for (std::uint32_t y = 0; y < edge.height; ++y) {
    for (std::uint32_t x = 0; x < edge.width; ++x) {
      for (std::uint8_t c = 0; c < 3; ++c) edge.at(x, y, c) = x >= 640 ? 255 : 0;
      edge.at(x, y, 3) = 255;
    }
  }
  const Image blur = bv_menu::art::backdrop_blur(edge);
  ASSERT_EQ(blur.width, 640u) << "reduced";
  ASSERT_EQ(blur.height, 306u);
  // The middle row of 306, far enough from the top and bottom borders that they can't affect the
  // result.
  const std::uint32_t y = 153;
  EXPECT_EQ(blur.at(300, y, 0), 0) << "beyond the outer ring: untouched";
  EXPECT_EQ(blur.at(340, y, 0), 255);
  // Brightness may not drop anywhere on the way across the edge. The two checks on x 320 then show
  // that the middle is a real blend, not a hard step.
  for (std::uint32_t x = 308; x < 333; ++x) {
    EXPECT_LE(blur.at(x, y, 0), blur.at(x + 1, y, 0)) << x;
  }
  EXPECT_GT(blur.at(308, y, 0), 0) << "the outer ring reaches 13 texels";
  EXPECT_LT(blur.at(332, y, 0), 255);
  EXPECT_GT(blur.at(320, y, 0), 60);
  EXPECT_LT(blur.at(320, y, 0), 250);
}

}  // namespace
