// Widget ids and premultiplied colours.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "bv_gui/color.hpp"
#include "bv_gui/id.hpp"

namespace {

using bv_gui::Color32;
using bv_gui::Id;

enum class Direction : std::uint8_t { left, right };

// Equality must not depend on how a part is held: a literal matches a std::string with the same
// text, and 1u matches a 64-bit 1.
TEST(GuiId, SamePartsGiveTheSameIdEveryTime) {
  const std::string owned = "master-x";
  EXPECT_EQ(Id::of("bv-menu", "master-x", 1u), Id::of("bv-menu", owned, std::uint64_t{1}));
  EXPECT_EQ(Id::of("a").with("b", 2), Id::of("a").with("b", 2));
  EXPECT_FALSE(Id::of("bv-menu").is_none());
}

TEST(GuiId, DifferentPartsGiveDifferentIds) {
  struct Case {
    const char* what;
    Id a, b;
  };
  // Some pairs would collide if parts were merely joined as bytes: "ab" + "c" and "a" + "bc" both
  // read "abc", and the eight-byte string holds the little-endian bytes of the number 1.
  // Boundaries and kinds of parts must therefore count too.
  const Case cases[] = {
      {"index", Id::of("bv-menu", "master-x", 0), Id::of("bv-menu", "master-x", 1)},
      {"text boundary", Id::of("ab", "c"), Id::of("a", "bc")},
      {"extra index", Id::of("bv-menu", "play"), Id::of("bv-menu", "play", 0)},
      {"two indexes swapped", Id::of("row", 1, 2), Id::of("row", 2, 1)},
      {"direction", Id::of("arrow", Direction::left), Id::of("arrow", Direction::right)},
      {"salt", Id::of("bv-menu", "x"), Id::of("other", "x")},
      {"text vs number bytes", Id::of(std::string("\x01\0\0\0\0\0\0\0", 8)), Id::of(1)},
      {"child vs flat", Id::of("a").with("b"), Id::of("a", "b")},
  };
  for (const Case& c : cases) EXPECT_NE(c.a, c.b) << c.what;
}

TEST(GuiColor, UnmultipliedColoursArePremultipliedWithRounding) {
  struct Case {
    std::uint8_t r, g, b, a;
    Color32 want;
  };
  // Each channel becomes c x a / 255, rounded to nearest: 35 x 115 / 255 = 15.8 gives 16, and 38
  // gives 17.1, so 17. Zero alpha wipes the colour.
  const Case cases[] = {
      {255, 0, 0, 255, {255, 0, 0, 255}},
      {255, 255, 255, 128, {128, 128, 128, 128}},
      {200, 100, 50, 51, {40, 20, 10, 51}},
      {35, 38, 42, 115, {16, 17, 19, 115}},
      {100, 50, 7, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Color32::from_rgba_unmultiplied(c.r, c.g, c.b, c.a), c.want)
        << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
  }
}

TEST(GuiColor, ScalingMultipliesEveryByteAndSaturates) {
  struct Case {
    Color32 c;
    float f;
    Color32 want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Alpha is scaled like the colour channels. 255 x 0.5 = 127.5 rounds up to 128, 200 x 2 stops at
  // 255, and negative or NaN factors give zero.
  const Case cases[] = {
      {{255, 255, 255, 255}, 0.5f, {128, 128, 128, 128}},
      {{200, 100, 50, 255}, 0.2f, {40, 20, 10, 51}},
      {{200, 100, 50, 255}, 2.0f, {255, 200, 100, 255}},
      {{200, 100, 50, 255}, -1.0f, {0, 0, 0, 0}},
      {{200, 100, 50, 255}, nan, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.c.scaled(c.f), c.want) << c.f;
}

TEST(GuiColor, RedIsTheLowestByte) {
  // With alpha 4 in the top byte and red 1 in the bottom one, any swap of channels would change
  // the number.
  EXPECT_EQ((Color32{1, 2, 3, 4}.to_u32()), 0x04030201u);
  EXPECT_EQ(Color32::from_u32(0x04030201u), (Color32{1, 2, 3, 4}));
}

}  // namespace
