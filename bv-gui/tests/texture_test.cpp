// The texture registry: handles keep textures alive, and pass outputs carry each change once.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "bv_gui/context.hpp"

namespace {

using namespace bv_gui;

// Loads and draws nothing itself, so its output shows just the texture changes still waiting from
// before.
FullOutput empty_pass(Context& ctx) {
  return ctx.run(RawInput{}, [](Context&) {});
}

TEST(GuiTextures, HandlesKeepATextureUntilTheLastCopyGoes) {
  Context ctx;
  // Held in an optional so that the test can choose the moment the handle is destroyed.
  std::optional<TextureHandle> first;
  FullOutput out = ctx.run(RawInput{}, [&](Context& c) {
    first = c.load_texture("bv-steel", ColorImage::filled(4, 2, kWhite),
                           {TextureFilter::linear, TextureFilter::linear, TextureWrap::repeat});
  });
  ASSERT_EQ(out.textures_delta.set.size(), 1u);
  EXPECT_EQ(out.textures_delta.set[0].first, first->id());
  EXPECT_EQ(out.textures_delta.set[0].second.image.width, 4u);
  EXPECT_EQ(out.textures_delta.set[0].second.options.wrap, TextureWrap::repeat);
  // White has an id of its own, which a loaded texture must not be given.
  EXPECT_NE(first->id(), TextureId::white());
  EXPECT_EQ(ctx.textures().meta(first->id())->name, "bv-steel");

  EXPECT_TRUE(empty_pass(ctx).textures_delta.empty()) << "a texture is handed over once";

  std::optional<TextureHandle> copy = first;
  // The id is taken out now because both handles are gone by the time the freed list is checked.
  const TextureId id = first->id();
  first.reset();
  EXPECT_TRUE(empty_pass(ctx).textures_delta.empty()) << "a copy still holds it";
  EXPECT_EQ(ctx.textures().count(), 1u);
  copy.reset();
  out = empty_pass(ctx);
  // The release is reported by the first pass after the last handle went, and the registry forgets
  // the entry as well.
  EXPECT_EQ(out.textures_delta.free, std::vector<TextureId>{id});
  EXPECT_EQ(ctx.textures().count(), 0u);
}

TEST(GuiTextures, ATextureMadeAndDroppedInOnePassNeverReachesTheRenderer) {
  Context ctx;
  const FullOutput out = ctx.run(RawInput{}, [](Context& c) {
    (void)c.load_texture("gone", ColorImage::filled(1, 1, kWhite), {});
  });
  // The returned handle is discarded at once, so the texture dies within the pass. Neither an
  // upload nor a release may be reported, since the renderer never knew the id.
  EXPECT_TRUE(out.textures_delta.empty());
}

TEST(GuiTextures, HandlesStoredInMemoryLiveUntilTheMemoryIsCleared) {
  // The pattern of a per-context texture cache: the handle lives in temporary memory.
  Context ctx;
  const Id key = Id::from_value(0x5be7e1);
  // On a miss the handle is stored before the local one goes out of scope; without that copy the
  // texture would be dropped on return and the id would be dead.
  auto cached = [&](Context& c) {
    if (auto h = c.memory().get_temp<TextureHandle>(key)) return h->id();
    TextureHandle h = c.load_texture("bv-steel", ColorImage::filled(2, 2, kWhite), {});
    c.memory().insert_temp(key, h);
    return h.id();
  };
  TextureId a, b;
  FullOutput out = ctx.run(RawInput{}, [&](Context& c) {
    a = cached(c);
    b = cached(c);
  });
  EXPECT_EQ(a, b);
  // The second call finds the stored handle, so two uses in a pass cost one upload.
  EXPECT_EQ(out.textures_delta.set.size(), 1u);
  ctx.memory().clear_temp();
  out = ctx.run(RawInput{}, [&](Context& c) { b = cached(c); });
  // The new texture gets a fresh id although the old one is released in the same output, so the
  // two entries cannot be confused.
  EXPECT_NE(a, b);
  EXPECT_EQ(out.textures_delta.free, std::vector<TextureId>{a});
  EXPECT_EQ(out.textures_delta.set.size(), 1u);
}

TEST(GuiTextures, UpdatesGoOutAsWholeImagesOrRegions) {
  Context ctx;
  TextureHandle h = ctx.load_texture("atlas", ColorImage::filled(8, 8, kTransparent), {});
  (void)empty_pass(ctx);
  // Touches both far edges exactly, 6 + 2 = 8 and 4 + 4 = 8, and must be accepted. The next region
  // reaches 7 + 2 = 9 and is refused.
  ASSERT_TRUE(h.set_partial({6, 4}, ColorImage::filled(2, 4, kWhite)));
  const auto refused = h.set_partial({7, 0}, ColorImage::filled(2, 1, kWhite));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("does not fit"), std::string::npos) << refused.error();
  h.set(ColorImage::filled(16, 16, kWhite), {});
  const FullOutput out = empty_pass(ctx);
  // The refused region leaves no entry, and the whole image does not swallow the earlier region:
  // both go out in the order they were made.
  ASSERT_EQ(out.textures_delta.set.size(), 2u);
  EXPECT_EQ(out.textures_delta.set[0].second.pos, (std::array<std::size_t, 2>{6, 4}));
  EXPECT_FALSE(out.textures_delta.set[1].second.pos.has_value());
  EXPECT_EQ(h.size(), (std::array<std::size_t, 2>{16, 16}));
}

TEST(GuiTextures, ImagesFromBytesCheckTheirSize) {
  const std::vector<std::uint8_t> rgba{255, 255, 255, 128, 10, 20, 30, 255};
  auto image = ColorImage::from_rgba_unmultiplied(2, 1, rgba);
  ASSERT_TRUE(image) << image.error();
  // Colours are stored multiplied by alpha: 255 * 128 / 255 = 128, while the opaque pixel stays as
  // it was.
  EXPECT_EQ(image->pixels, (std::vector<Color32>{{128, 128, 128, 128}, {10, 20, 30, 255}}));
  EXPECT_FALSE(ColorImage::from_rgba_unmultiplied(3, 1, rgba));
  // With a 64-bit size, 2^62 * 4 wraps to 0, so dimensions whose product does not fit must be
  // refused too.
  EXPECT_FALSE(ColorImage::from_rgba_unmultiplied(std::size_t{1} << 62, 4, rgba));
  const std::vector<std::uint8_t> gray{0, 90, 255};
  auto g = ColorImage::from_gray(3, 1, gray);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->at(1, 0), Color32::from_rgb(90, 90, 90));
  // Gray takes one byte a pixel, so 2 by 2 needs four and only three are given.
  EXPECT_FALSE(ColorImage::from_gray(2, 2, gray));
}

}  // namespace
