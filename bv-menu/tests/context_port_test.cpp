// The menu's GUI port over a real GUI context: fonts from the next pass, textures registered with
// premultiplied pixels and freed with their last copy, and the temporary cache.
#include "bv_menu/context_port.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "bv_menu/logo.hpp"
#include "bv_menu/screens/steel.hpp"
#include "bv_menu/theme.hpp"

namespace {

using bv_menu::ContextPort;

bool freed(const bv_gui::FullOutput& out, std::uint64_t id) {
  const auto& f = out.textures_delta.free;
  return std::find(f.begin(), f.end(), bv_gui::TextureId{bv_gui::TextureId::Kind::managed, id}) != f.end();
}

TEST(ContextPort, InstalledFontsAreInUseFromTheNextPass) {
  bv_gui::Context ctx;
  ContextPort port(ctx);
  ctx.begin_pass({});
  EXPECT_FALSE(bv_menu::theme::ensure(port));
  bv_menu::theme::install_fonts(port);
  EXPECT_FALSE(bv_menu::theme::ensure(port));  // this pass keeps its fonts
  EXPECT_EQ(ctx.end_pass().repaint_after, 0.0);  // and asks for the next one at once
  ctx.begin_pass({});
  EXPECT_TRUE(bv_menu::theme::ensure(port));
  ASSERT_NE(ctx.fonts(), nullptr);
  EXPECT_EQ(*ctx.fonts(), bv_menu::theme::font_definitions());
  EXPECT_TRUE(port.has_font_family(bv_menu::theme::kDisplay));
  EXPECT_FALSE(port.has_font_family("bv-nothing"));
  ctx.end_pass();
}

TEST(ContextPort, TexturesArePremultipliedAndLiveAsLongAsACopy) {
  bv_gui::Context ctx;
  ContextPort port(ctx);
  bv_assets::image::Image rgba{2, 1, 4, {200, 100, 50, 255, 200, 100, 50, 128}};
  bv_menu::TextureOptions options;
  options.magnification = bv_menu::TextureFilter::nearest;
  options.wrap = bv_menu::TextureWrap::repeat;
  std::optional<bv_menu::GuiTexture> tex = port.load_texture("pic", rgba, options);
  EXPECT_EQ(tex->size, (std::array<std::uint32_t, 2>{2, 1}));
  const auto meta = ctx.textures().meta(bv_menu::texture_id(*tex));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->name, "pic");
  EXPECT_EQ(meta->options.magnification, bv_gui::TextureFilter::nearest);
  EXPECT_EQ(meta->options.minification, bv_gui::TextureFilter::linear);
  EXPECT_EQ(meta->options.wrap, bv_gui::TextureWrap::repeat);

  ctx.begin_pass({});
  const auto out = ctx.end_pass();
  ASSERT_EQ(out.textures_delta.set.size(), 1u);
  const auto& image = out.textures_delta.set[0].second.image;
  EXPECT_EQ(image.at(0, 0), (bv_gui::Color32{200, 100, 50, 255}));
  EXPECT_EQ(image.at(1, 0), bv_gui::Color32::from_rgba_unmultiplied(200, 100, 50, 128));

  const std::uint64_t id = tex->id;
  auto copy = *tex;
  tex.reset();
  ctx.begin_pass({});
  EXPECT_FALSE(freed(ctx.end_pass(), id));  // a copy still holds it
  copy = {};
  ctx.begin_pass({});
  EXPECT_TRUE(freed(ctx.end_pass(), id));
}

TEST(ContextPort, PixelsThatDoNotMatchTheirSizeGiveAnEmptyTexture) {
  bv_gui::Context ctx;
  ContextPort port(ctx);
  const bv_assets::image::Image cases[] = {
      {4, 4, 4, std::vector<std::uint8_t>(10)},  // too few bytes
      {2, 2, 3, std::vector<std::uint8_t>(12)},  // not RGBA
  };
  for (const auto& image : cases) {
    const auto tex = port.load_texture("bad", image, {});
    EXPECT_EQ(tex.size, (std::array<std::uint32_t, 2>{1, 1}));
    ctx.begin_pass({});
    const auto out = ctx.end_pass();
    ASSERT_EQ(out.textures_delta.set.size(), 1u);
    EXPECT_EQ(out.textures_delta.set[0].second.image.at(0, 0), (bv_gui::Color32{0, 0, 0, 0}));
  }
}

TEST(ContextPort, TheMenuTexturesAreKeptInTheTemporaryMemory) {
  bv_gui::Context ctx;
  ContextPort port(ctx);
  const std::uint64_t steel = bv_menu::screens::steel::steel_texture(port);
  const auto logo = bv_menu::logo::texture(port, 68);
  EXPECT_EQ(ctx.textures().count(), 2u);  // the steel and the logo
  // Asked again, both come from the context's memory.
  EXPECT_EQ(bv_menu::screens::steel::steel_texture(port), steel);
  EXPECT_EQ(bv_menu::logo::texture(port, 68).id, logo.id);
  EXPECT_EQ(ctx.textures().count(), 2u);
  ctx.begin_pass({});
  EXPECT_EQ(ctx.end_pass().textures_delta.set.size(), 2u);
  // Clearing the temporary memory lets them go; they are made afresh when asked.
  ctx.memory().clear_temp();
  ctx.begin_pass({});
  EXPECT_TRUE(freed(ctx.end_pass(), steel));
  EXPECT_NE(bv_menu::screens::steel::steel_texture(port), steel);
}

}  // namespace
