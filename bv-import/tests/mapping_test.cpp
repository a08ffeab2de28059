#include "bv_import/mapping.hpp"

#include <gtest/gtest.h>

#include "bv_assets/data/ron.hpp"

namespace bv_import::mapping {
namespace {

using bv_assets::data::from_ron;

constexpr std::string_view kRecipe = R"(// Every asset made from the game install.
#![enable(implicit_some)]
#![enable(unwrap_variant_newtypes)]
(
  files: [
    (asset: "models/tanks/tank01.dts", how: Copy("game/data/shapes/tanks/tank01.dts")),
    (asset: "models/tanks/tank01.png", how: Image(from: "game/data/shapes/tanks/Tank01.jpg", alpha: "game/data/shapes/tanks/Tank01.alpha.jpg", upscaled: true)),
    (asset: "models/items/boostpad.png", how: Image(from: "game/data/shapes/Common/boostpad.jpg", alpha: None, upscaled: false)),
    (asset: "models/tanks/ltread.ifl", how: Ifl("game/data/shapes/tanks/LTread.ifl")),
    (asset: "sky/day.dml", how: Dml(from: "game/data/skies/day.dml", keep: 5)),
    (asset: "missions/bv1_1.ter", how: Terrain("game/data/missions/BV1_1.ter")),
    (asset: "missions/bv1_1.ron", how: Mission("game/data/missions/BV1_1.mis")),
    (asset: "ui/gold.png", how: Recolour(from: "ui/silver.png", hue: 45, min_saturation: 0.5, value: 0.9, thicken: 1, at_width: 64)),
    (asset: "sound/sfx/mortarfire.ogg", how: Sound(from: ["sound/sfx/fireproj.ogg", "sound/sfx/explode.ogg"], filter: "[0:a]anull[out]", level: Lufs(-13.0))),
    (asset: "models/tanks/tank01.normal.png", how: NormalMap("models/tanks/tank01.png")),
    (asset: "ui/missions/bv1_1.png", how: Picture(mission: "bv1_1", camera: (1, 2, 3, 45, -10, 90), comment: "skipped")),
  ],
  ours: ["data/tanks.ron", "data/sounds.ron"],
  replaced: [("game/data/sound/vocArea.ogg", "sound/voice/vocarea.ogg")],
  notes: "an unknown key is skipped",
)
)";

TEST(MappingRead, ReadsEveryStepKind) {
  const auto mapping = from_ron<Mapping>(kRecipe);
  ASSERT_TRUE(mapping) << mapping.error();
  ASSERT_EQ(mapping->files.size(), 11u);
  std::vector<std::size_t> kinds;
  for (const Entry& e : mapping->files) kinds.push_back(e.how.value.index());
  EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  EXPECT_EQ(std::get<Copy>(mapping->files[0].how.value).path, "game/data/shapes/tanks/tank01.dts");
  const auto& image = std::get<Image>(mapping->files[1].how.value);
  EXPECT_EQ(image.alpha, "game/data/shapes/tanks/Tank01.alpha.jpg");
  EXPECT_TRUE(image.upscaled);
  EXPECT_FALSE(std::get<Image>(mapping->files[2].how.value).alpha.has_value());
  EXPECT_EQ(std::get<Dml>(mapping->files[4].how.value).keep, 5u);
  const auto& recolour = std::get<Recolour>(mapping->files[7].how.value);
  EXPECT_EQ(recolour.hue, 45.0f);
  EXPECT_EQ(recolour.at_width, 64u);
  const auto& sound = std::get<Sound>(mapping->files[8].how.value);
  EXPECT_EQ(sound.from.size(), 2u);
  EXPECT_EQ(sound.level, (Level{Level::Kind::lufs, -13.0f}));
  const auto& picture = std::get<Picture>(mapping->files[10].how.value);
  EXPECT_EQ(picture.camera, (std::array<float, 6>{1, 2, 3, 45, -10, 90}));
  EXPECT_FALSE(picture.game_file.has_value());

  EXPECT_EQ(mapping->ours, (std::vector<std::string>{"data/tanks.ron", "data/sounds.ron"}));
  ASSERT_EQ(mapping->replaced.size(), 1u);
  EXPECT_EQ(mapping->replaced[0].second, "sound/voice/vocarea.ogg");

  // Written back and read again, the recipe is the same.
  const auto text = bv_assets::data::to_ron("", *mapping);
  ASSERT_TRUE(text) << text.error();
  const auto again = from_ron<Mapping>(*text);
  ASSERT_TRUE(again) << again.error() << "\n" << *text;
  EXPECT_EQ(*again, *mapping);
}

TEST(MappingRead, RefusesMissingRepeatedAndUnknownCases) {
  struct Case {
    const char* text;
    const char* names;  // a word the error must carry
  };
  const Case cases[] = {
      {R"((files: [], ours: []))", "replaced"},
      {R"((files: [], ours: [], replaced: [], ours: []))", "ours"},
      {R"((files: [(how: Copy("a"))], ours: [], replaced: []))", "asset"},
      {R"((files: [(asset: "a", how: Move("a"))], ours: [], replaced: []))", "Move"},
      {R"((files: [(asset: "a", how: Image(from: "a"))], ours: [], replaced: []))", "upscaled"},
      {R"((files: [(asset: "a", how: Sound(from: [], filter: "", level: Loud(1)))], ours: [], replaced: []))", "Loud"},
      {R"((files: [(asset: "a", how: Copy("a", "b"))], ours: [], replaced: []))", "Copy"},
  };
  for (const Case& c : cases) {
    const auto result = from_ron<Mapping>(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_NE(result.error().find(c.names), std::string::npos) << result.error();
  }
}

}  // namespace
}  // namespace bv_import::mapping
